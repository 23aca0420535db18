/*
 * Turns the cause of a failed attempt into its sentence by handing the variant's current
 * alternative to the lambda that takes its type. Causes without fields get a fixed text, the
 * others pass on what they carry.
 */
#include "download/attempt/AttemptCause.h"

#include "download/texts/DownloadTexts.h"
#include "shared/Overloaded.h"

QString toldAs(const AttemptCause &cause)
{
    using namespace attemptCause;
    // There is no catch-all lambda, so a cause added to the variant does not compile until it has
    // one here.
    return std::visit(Overloaded{
                          [](const UnexpectedResponse &) { return downloadText::unexpectedResponse(); },
                          [](const NotAPackage &c) { return downloadText::notAPackage(c.webPage); },
                          [](const EncodedBody &) { return downloadText::encodedBody(); },
                          [](const TooLittleRoom &c) {
                              // The four byte counts share a type, so swapping two would still
                              // compile and show wrong figures.
                              return downloadText::tooLittleRoom(c.folder, c.size, c.missing, c.free, c.toFree);
                          },
                          [](const MoreThanAnnounced &c) { return downloadText::moreThanAnnounced(c.expected); },
                          [](const CutShort &c) { return downloadText::cutShort(c.written, c.expected); },
                          [](const PartialChanged &) { return downloadText::partialChanged(); },
                          [](const InsecureRedirect &) { return downloadText::insecureRedirect(); },
                          [](const TooManyRedirects &) { return downloadText::tooManyRedirects(); },
                          [](const TransferBroke &c) { return transportFailureText(c.seen); },
                          [](const ProxyRefused &c) { return toldAs(c.cause); },
                          [](const FilesFailed &c) { return c.told; },
                      },
                      cause);
}

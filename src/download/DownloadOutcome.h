#pragma once

#include <QString>

#include <exception>
#include <variant>

// How one download ended: the stored package's location, or the error that ends the run.
using DownloadOutcome = std::variant<QString, std::exception_ptr>;

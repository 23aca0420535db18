#pragma once

// macOS only: gives the file at `path` the quarantine properties of a web download from
// `origin` (a URL), with this program as the agent, and the "where from" attribute. Both in
// UTF-8. Whatever the volume does not store is left out.
void markAsWebDownload(const char *path, const char *origin);

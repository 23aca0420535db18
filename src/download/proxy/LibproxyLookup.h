#pragma once

// The program that asks libproxy for the proxies of one address, beside the program's own
// executable: "<program> URL" prints one proxy URL a line, in libproxy's order ("direct://" for
// the direct way), and ends; it ends at once should the program that started it end first.
inline constexpr char libproxyLookupProgram[] = "TervinolaInstallHelper-proxies";

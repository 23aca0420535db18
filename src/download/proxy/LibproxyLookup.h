#pragma once

// The program that asks libproxy for the proxies of one address, beside the program's own
// executable: it reads the address as one line on its standard input (never on its command
// line, which every process may read), prints one proxy URL a line, in libproxy's order
// ("direct://" for the direct way), and ends with 0; with another status when libproxy gave no
// answer. It ends at once should the program that started it end first.
inline constexpr char libproxyLookupProgram[] = "TervinolaInstallHelper-proxies";

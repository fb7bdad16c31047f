// How much memory one outside file may make the program take: the loaders
// that must hold a file whole (a catalogue's book list, the configuration)
// refuse a file beyond it rather than let the system end the program.
#pragma once
#include <cstdint>

// Half of what this process may use: the computer's memory, or the address
// space limit when that is lower; 512 MB when the system says nothing.
std::int64_t XELMemoryBudget();

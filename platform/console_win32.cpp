#include "console.h"

#include <conio.h>
#include <windows.h>

namespace olm {

ConsoleKeys::ConsoleKeys()
{
    // _kbhit looks at the console input buffer, which a redirected standard input lacks.
    DWORD mode = 0;
    m_interactive = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

ConsoleKeys::~ConsoleKeys() = default;

std::optional<int> ConsoleKeys::poll()
{
    if (!m_interactive || !_kbhit())
        return std::nullopt;
    const int key = _getch();
    if (key == 0 || key == 0xE0) {
        // Function and cursor keys come as two codes, and the second one of the down arrow is
        // the code of "P": both are read and reported as one key outside the character range.
        const int scan = _getch();
        return 0x100 | scan;
    }
    return key;
}

} // namespace olm

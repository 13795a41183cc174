// A second program instance for the single-instance test. Usage:
//   single_instance_probe <name> <message> [hold]
// Prints every message box text to stdout, exits with InstallDataLoaders'
// result; with "hold", prints "held" and keeps running until stdin closes.

#include "app/shell/DataLoader.h"
#include "win/MessageBox.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    SetMessageBoxAnswerer([](const MessageBoxRequest& r) {
        std::printf("box:%u:%s\n", r.type, r.text.GetString());
        std::fflush(stdout);
        return IDOK;
    });
    const int result = InstallDataLoaders(argv[1], argv[2]);
    if (argc > 3 && std::strcmp(argv[3], "hold") == 0 && result == 0) {
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
    }
    return result;
}

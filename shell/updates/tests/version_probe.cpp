// Stands in for the installed executable in the update tests: prints the version it was built as.
#include <cstdio>

int main() {
    std::puts(PROBE_VERSION);
    return 0;
}

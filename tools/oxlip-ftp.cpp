#include <cstdio>

int main() {
    std::fputs("usage: oxlip-ftp ftp://user:pass@host:port/ COMMAND ARGS\n", stderr);
    return 1;
}

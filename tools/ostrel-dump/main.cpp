#include "tools/ostrel-dump/dump.h"

int main(int argc, char** argv) {
    return ostrel::DumpMain(argc, argv, stdout, stderr);
}

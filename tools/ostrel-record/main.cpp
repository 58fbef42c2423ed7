/*
 * Hands the arguments to RecordMain and returns its result as exit status.
 */
#include "tools/ostrel-record/record.h"

int main(int argc, char** argv) {
    return ostrel::record::RecordMain(argc, argv);
}

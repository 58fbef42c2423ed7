// ostrel-record: the headless recorder (see record.h).
#include "app/session.h"
#include "tools/ostrel-record/record.h"

int main(int argc, char** argv) {
    ostrel::ScopedSession session;  // the recorder's acquisition session
    return ostrel::record::RecordMain(argc, argv);
}

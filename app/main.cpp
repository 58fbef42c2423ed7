// ostrel [-u<unit> | -m<instances>]: the application.
#include "app/shell.h"

int main(int argc, char** argv) {
    return ostrel::OstrelMain(argc, argv);
}

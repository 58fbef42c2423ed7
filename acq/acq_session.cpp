/*
 * Holds the bound pointers behind accessors such as TheConversion and TheDisplay, which
 * dereference them unchecked, so a session has to be bound before they are called.
 */
#include "acq/acq_session.h"

namespace ostrel {

namespace bound {
StreamState* stream = nullptr;
RecordingState* recording = nullptr;
ConversionState* conversion = nullptr;
LiveDisplayState* display = nullptr;
RunControlState* run = nullptr;
TableLink* table_link = nullptr;
AcqSession* acq_part = nullptr;
}  // namespace bound

void BindAcqSession(AcqSession* part) {
    // Null clears the whole set, leaving no pointer into the former session.
    bound::stream = part ? &part->stream : nullptr;
    bound::recording = part ? &part->recording : nullptr;
    bound::conversion = part ? &part->conversion : nullptr;
    bound::display = part ? &part->display : nullptr;
    bound::run = part ? &part->run : nullptr;
    bound::table_link = part ? &part->table_link : nullptr;
    bound::acq_part = part;
}

}  // namespace ostrel

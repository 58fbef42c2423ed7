// Panels and controls of the resource file "Ostrel.uir" by number.
//
// Panel resource ids are the load order. Control ids are unique over all
// panels (panel n uses n*100+1 and up), so a control passed with the wrong
// panel fails instead of touching another control. Each list below pairs an
// id with the object name of its widget in ui/panels/<panel>.ui; loading a
// panel fails when a listed widget is missing. To address a new control, add
// one line to its panel's list.
//
// No Qt here: every subsystem may include this header.
#pragma once

namespace ostrel::ui {

// ---- Panels (resource ids, in load order) -------------------------------------
enum PanelId : int {
    MAIN_PANEL = 1,
    ALVO_PANEL = 2,
    BEMO_PANEL = 3,
    CIRRA_PANEL = 4,
    RATE16_PANEL = 5,
    ESKO_PANEL = 6,
    SCOPE_PANEL = 7,
    VALUES_PANEL = 8,
    FFT_PANEL = 9,
    OUTPUT_PANEL = 10,
    ILVA_PANEL = 11,
    JORNE_PANEL = 12,
    BALANCE_PANEL = 13,
    REVIEW_PANEL = 14,  // loaded once per review window, not at start-up
    TRIGGER_PANEL = 15,
    LIMITS_PANEL = 16,
    BROKER_PANEL = 17,
};
inline constexpr int kPanelCount = 17;

// ---- Controls ------------------------------------------------------------------
// X(id, "objectName")

#define OSTREL_MAIN_PANEL_CONTROLS(X)                                                    \
    X(MAIN_TABLE, "channelTable") /* module rows 2..9, channel columns 2..33 */          \
    X(MAIN_LOG, "logBox")         /* log lines; live value table during runs */          \
    X(MAIN_STRIP, "stripChart")                                                          \
    X(MAIN_STRIP_INTERVAL, "stripInterval")       /* display interval, s */              \
    X(MAIN_STRIP_TIME_PER_DIV, "stripTimePerDiv") /* indicator: 5 x interval */          \
    X(MAIN_STRIP_SHIFT_COARSE, "stripShiftCoarse")                                       \
    X(MAIN_STRIP_SHIFT_FINE, "stripShiftFine")                                           \
    X(MAIN_STRIP_RANGE, "stripRange")                                                    \
    X(MAIN_GO, "goButton")         /* label "Go" / "Stop" */                             \
    X(MAIN_ELAPSED, "elapsedTime") /* text "Time: %ld" */                                \
    X(MAIN_STOP_TIME, "stopTime")  /* seconds, up to 4294967295 */                       \
    X(MAIN_RECORD, "recordSwitch")                                                       \
    X(MAIN_LOST_SAMPLES, "lostSamples")  /* samples lost to ring overruns this run */    \
    X(MAIN_RECORDING, "recordingStatus") /* file being recorded and its size */          \
    X(MAIN_UPPER_LIMIT, "upperLimitSwitch")                                              \
    X(MAIN_LOWER_LIMIT, "lowerLimitSwitch")                                              \
    X(MAIN_SCOPE, "scopeButton")                                                         \
    X(MAIN_FFT, "fftButton")                                                             \
    X(MAIN_DATA_DISPLAY, "dataDisplayButton")                                            \
    X(MAIN_REVIEW, "reviewButton")                                                       \
    X(MAIN_TRIGGER, "triggerButton")                                                     \
    X(MAIN_BROKER, "brokerButton")                                                       \
    X(MAIN_STRIP_COUNT, "stripCount")                                                    \
    X(MAIN_SCOPE_COUNT, "scopeCount")                                                    \
    X(MAIN_DUNEL_16BIT, "dunel16BitSwitch") /* hidden until a Dunel module is present */ \
    X(MAIN_FORGET, "forgetButton")                                                       \
    X(MAIN_COLOR, "colorPicker")       /* hidden pop-up */                               \
    X(MAIN_TIMER, "mainTimer")         /* drains the sample ring */                      \
    X(MAIN_DISP_TIMER, "displayTimer") /* refreshes the displayed values */              \
    X(MAIN_TREE_ALVO, "alvoTree")      /* settings trees: hidden pop-ups */              \
    X(MAIN_TREE_BEMO, "bemoTree")                                                        \
    X(MAIN_TREE_CIRRA, "cirraTree")                                                      \
    X(MAIN_TREE_DUNEL, "dunelTree")                                                      \
    X(MAIN_TREE_ESKO, "eskoTree")                                                        \
    X(MAIN_TREE_HENTO, "hentoTree")                                                      \
    X(MAIN_TREE_ILVA, "ilvaTree")                                                        \
    X(MAIN_TREE_JORNE, "jorneTree")                                                      \
    X(MAIN_TREE_LUMBO, "lumboTree")                                                      \
    X(MAIN_TREE_LUMBO_TC, "lumboTcTree")                                                 \
    X(MAIN_STATUS, "statusLine") /* the latest log line; an error stays until the next run */

// Alvo and Bemo: the channel count is a ring whose item values are counts
// (items "0-15" .. "0-0" as designed).
#define OSTREL_ALVO_PANEL_CONTROLS(X) \
    X(ALVO_NCHAN, "channelCount")     \
    X(ALVO_RATE, "rate")              \
    X(ALVO_COMMONGND, "commonGround") \
    X(ALVO_OK, "okButton")

#define OSTREL_BEMO_PANEL_CONTROLS(X) \
    X(BEMO_NCHAN, "channelCount")     \
    X(BEMO_RATE, "rate")              \
    X(BEMO_COMMONGND, "commonGround") \
    X(BEMO_OK, "okButton")

// Cirra: rate selector values 0..3 (35156.25, 48000, 70312.5, 96000 Hz).
#define OSTREL_CIRRA_PANEL_CONTROLS(X) \
    X(CIRRA_RATE, "rateSelector")      \
    X(CIRRA_POWER_0, "sensorPower0")   \
    X(CIRRA_POWER_1, "sensorPower1")   \
    X(CIRRA_POWER_2, "sensorPower2")   \
    X(CIRRA_POWER_3, "sensorPower3")   \
    X(CIRRA_OK, "okButton")

#define OSTREL_RATE16_PANEL_CONTROLS(X) \
    X(RATE16_NCHAN, "channelCount")     \
    X(RATE16_RATE, "rate")              \
    X(RATE16_OK, "okButton")

#define OSTREL_ESKO_PANEL_CONTROLS(X) \
    X(ESKO_NCHAN, "channelCount")     \
    X(ESKO_RATE, "rate")              \
    X(ESKO_OK, "okButton")

// Scope: the trigger selector's values are -1 (free run) and slots 0..3,
// the edge selector's 1 (rising) and 0 (falling); the time base is a ring
// whose values are seconds per x unit.
#define OSTREL_SCOPE_PANEL_CONTROLS(X)         \
    X(SCOPE_GRAPH, "graph")                    \
    X(SCOPE_TRIG_CHAN, "triggerChannel")       \
    X(SCOPE_TRIG_EDGE, "triggerEdge")          \
    X(SCOPE_TRIG_LEVEL, "triggerLevel")        \
    X(SCOPE_TRIGGERED, "triggeredLed")         \
    X(SCOPE_TIMEBASE, "timeBase")              \
    X(SCOPE_TIMEBASE_LABEL, "timeBaseLabel")   \
    X(SCOPE_XPOS, "position")                  \
    X(SCOPE_XPOS_LABEL, "positionLabel")       \
    X(SCOPE_LABEL_0, "traceLabel0")            \
    X(SCOPE_LABEL_1, "traceLabel1")            \
    X(SCOPE_LABEL_2, "traceLabel2")            \
    X(SCOPE_LABEL_3, "traceLabel3")            \
    X(SCOPE_SCALE_0, "scale0")                 \
    X(SCOPE_SCALE_1, "scale1")                 \
    X(SCOPE_SCALE_2, "scale2")                 \
    X(SCOPE_SCALE_3, "scale3")                 \
    X(SCOPE_OFFSET_0, "offset0")               \
    X(SCOPE_OFFSET_1, "offset1")               \
    X(SCOPE_OFFSET_2, "offset2")               \
    X(SCOPE_OFFSET_3, "offset3")               \
    X(SCOPE_ZERO_0, "zero0")                   \
    X(SCOPE_ZERO_1, "zero1")                   \
    X(SCOPE_ZERO_2, "zero2")                   \
    X(SCOPE_ZERO_3, "zero3")                   \
    X(SCOPE_SS_MODE, "singleShotMode")         \
    X(SCOPE_SS_DURATION, "singleShotDuration") \
    X(SCOPE_SS_START, "singleShotStart")       \
    X(SCOPE_SS_POSITION, "singleShotPosition") \
    X(SCOPE_SS_SAVE, "singleShotSave")         \
    X(SCOPE_SS_PROGRESS, "singleShotProgress") \
    X(SCOPE_TIMER, "scopeTimer")               \
    X(SCOPE_TRIG_MODE, "triggerMode")          \
    X(SCOPE_TRIG_STATUS, "triggerStatus")      \
    X(SCOPE_PROGRESS, "frameProgress")         \
    X(SCOPE_AUTOSET, "autosetButton")          \
    X(SCOPE_HIDE_0, "hide0")                   \
    X(SCOPE_HIDE_1, "hide1")                   \
    X(SCOPE_HIDE_2, "hide2")                   \
    X(SCOPE_HIDE_3, "hide3")                   \
    X(SCOPE_CURSOR_TEXT, "cursorText")         \
    X(SCOPE_MEASURE_TABLE, "measureTable")     \
    X(SCOPE_MEASURE_TRACE, "measureTrace")     \
    X(SCOPE_MEASURE_WHAT, "measureWhat")       \
    X(SCOPE_MEASURE_ADD, "measureAdd")         \
    X(SCOPE_MEASURE_REMOVE, "measureRemove")   \
    X(SCOPE_MEASURE_RESET, "measureReset")     \
    X(SCOPE_SAVE_DATA, "saveData")             \
    X(SCOPE_SAVE_PICTURE, "savePicture")       \
    X(SCOPE_ROLL, "rollSwitch")                \
    X(SCOPE_MATH_SLOT, "mathSlot")             \
    X(SCOPE_MATH_OP, "mathOp")                 \
    X(SCOPE_MATH_A, "mathA")                   \
    X(SCOPE_MATH_B, "mathB")                   \
    X(SCOPE_MATH_K, "mathK")                   \
    X(SCOPE_MATH_C, "mathC")                   \
    X(SCOPE_MATH_SHOW, "mathShow")             \
    X(SCOPE_MATH_OFF, "mathOff")

// Values: one label, the prototype that start-up duplicates into the grid.
#define OSTREL_VALUES_PANEL_CONTROLS(X) X(VALUES_PROTO, "prototypeLabel")

// Spectrum: the points ring's values are frame lengths 64..65536; the
// window ring's are FftWindow (0 Blackman-Harris, 1 Hann, 2 flat-top, 3
// rectangular), the unit ring's FftUnit (0 dBFS, 1 dBV, 2 Vrms); the span
// controls are in Hz (stop at or below start: all of it).
#define OSTREL_FFT_PANEL_CONTROLS(X)    \
    X(FFT_GRAPH, "graph")               \
    X(FFT_POINTS, "points")             \
    X(FFT_READOUT, "cursorReadout")     \
    X(FFT_WINDOW, "window")             \
    X(FFT_UNIT, "unit")                 \
    X(FFT_PEAK_HOLD, "peakHold")        \
    X(FFT_SPAN_START, "spanStart")      \
    X(FFT_SPAN_STOP, "spanStop")        \
    X(FFT_SPAN_FULL, "spanFull")        \
    X(FFT_SAVE_CSV, "saveCsv")          \
    X(FFT_SAVE_PNG, "savePng")          \
    X(FFT_SAVE_STATUS, "saveStatus")    \
    X(FFT_LABEL_0, "slotLabel0")        \
    X(FFT_LABEL_1, "slotLabel1")        \
    X(FFT_LABEL_2, "slotLabel2")        \
    X(FFT_LABEL_3, "slotLabel3")        \
    X(FFT_HIDE_0, "hide0")              \
    X(FFT_HIDE_1, "hide1")              \
    X(FFT_HIDE_2, "hide2")              \
    X(FFT_HIDE_3, "hide3")              \
    X(FFT_RESET_0, "reset0")            \
    X(FFT_RESET_1, "reset1")            \
    X(FFT_RESET_2, "reset2")            \
    X(FFT_RESET_3, "reset3")            \
    X(FFT_RMS_0, "rms0")                \
    X(FFT_RMS_1, "rms1")                \
    X(FFT_RMS_2, "rms2")                \
    X(FFT_RMS_3, "rms3")                \
    X(FFT_PEAK_0, "peak0")              \
    X(FFT_PEAK_1, "peak1")              \
    X(FFT_PEAK_2, "peak2")              \
    X(FFT_PEAK_3, "peak3")

// Output: the waveform ring's values are 0 (sine) and 1 (square).
#define OSTREL_OUTPUT_PANEL_CONTROLS(X)                                         \
    X(OUTPUT_TITLE, "title")                                                    \
    X(OUTPUT_SAMPLE_RATE, "sampleRate")                                         \
    X(OUTPUT_WAVEFORM, "waveform")                                              \
    X(OUTPUT_FREQ, "frequency")                                                 \
    X(OUTPUT_AMPL, "amplitude")                                                 \
    X(OUTPUT_PHASE, "phase")                                                    \
    X(OUTPUT_CYCLE, "repeatFile")                                               \
    X(OUTPUT_EXT_START, "externalStart") /* hidden until start-up shows it */   \
    X(OUTPUT_FILE, "fileButton")         /* label "Play file" / "Close file" */ \
    X(OUTPUT_DONE, "doneButton")                                                \
    X(OUTPUT_LOG_TIMER, "logTimer") /* logs the output thread's lines */

#define OSTREL_ILVA_PANEL_CONTROLS(X) \
    X(ILVA_NCHAN, "channelCount")     \
    X(ILVA_RATE, "rate")              \
    X(ILVA_OK, "okButton")

#define OSTREL_JORNE_PANEL_CONTROLS(X) \
    X(JORNE_COUNT, "divisor")          \
    X(JORNE_OK, "okButton")

#define OSTREL_BALANCE_PANEL_CONTROLS(X) \
    X(BALANCE_MESSAGE, "message")        \
    X(BALANCE_PROGRESS, "progress")

// Review: the lane graph's y axis holds one unit per lane; its cursors are
// A, B and the two ends of a stretch being dragged.
#define OSTREL_REVIEW_PANEL_CONTROLS(X)      \
    X(REVIEW_FILE_INFO, "fileInfo")          \
    X(REVIEW_SCOPE, "scopeButton")     /* shown where the instruments are */ \
    X(REVIEW_SPECTRUM, "spectrumButton")     \
    X(REVIEW_EXPORT_CSV, "exportCsvButton")  \
    X(REVIEW_EXPORT_HDF5, "exportHdf5Button") \
    X(REVIEW_CLOSE, "closeButton")           \
    X(REVIEW_LANE_TREE, "laneTree")          \
    X(REVIEW_LANE_LABEL, "laneLabel") /* the prototype of each lane's label */ \
    X(REVIEW_GRAPH, "lanes")                 \
    X(REVIEW_PAN, "panSlider")               \
    X(REVIEW_VIEW_TEXT, "viewText")          \
    X(REVIEW_ZOOM_OUT, "zoomOutButton")      \
    X(REVIEW_ZOOM_IN, "zoomInButton")        \
    X(REVIEW_ZOOM_ALL, "zoomAllButton")      \
    X(REVIEW_FIT, "fitSwitch")               \
    X(REVIEW_CURSOR_TEXT, "cursorText")      \
    X(REVIEW_STATS, "statsTable")            \
    X(REVIEW_MESSAGE, "message")             \
    X(REVIEW_PROGRESS, "progress")           \
    X(REVIEW_CANCEL, "cancelButton")         \
    X(REVIEW_TIMER, "workTimer")

// Trigger: the recording mode "on trigger"; the channel ring's values are
// logical channels (module * 32 + channel), the edge ring's 0 rising, 1
// falling, 2 either.
#define OSTREL_TRIGGER_PANEL_CONTROLS(X) \
    X(TRIGGER_MODE, "modeSwitch")         \
    X(TRIGGER_CHANNEL, "channel")         \
    X(TRIGGER_EDGE, "edge")               \
    X(TRIGGER_LEVEL, "level")             \
    X(TRIGGER_PRE, "pre")                 \
    X(TRIGGER_POST, "post")               \
    X(TRIGGER_REPEAT, "repeatSwitch")     \
    X(TRIGGER_CLOSE, "closeButton")

#define OSTREL_LIMITS_PANEL_CONTROLS(X) \
    X(LIMITS_TITLE, "title")              \
    X(LIMITS_LOW_ON, "lowSwitch")         \
    X(LIMITS_LOW, "low")                  \
    X(LIMITS_HIGH_ON, "highSwitch")       \
    X(LIMITS_HIGH, "high")                \
    X(LIMITS_OK, "okButton")              \
    X(LIMITS_CANCEL, "cancelButton")

#define OSTREL_BROKER_PANEL_CONTROLS(X) \
    X(BROKER_URL, "url")                  \
    X(BROKER_STATE, "state")              \
    X(BROKER_OK, "okButton")              \
    X(BROKER_CANCEL, "cancelButton")

#define OSTREL_UI_ID(id, name) id,
enum MainControl : int { MAIN_CONTROLS_BEGIN_ = 100, OSTREL_MAIN_PANEL_CONTROLS(OSTREL_UI_ID) };
enum AlvoControl : int { ALVO_CONTROLS_BEGIN_ = 200, OSTREL_ALVO_PANEL_CONTROLS(OSTREL_UI_ID) };
enum BemoControl : int { BEMO_CONTROLS_BEGIN_ = 300, OSTREL_BEMO_PANEL_CONTROLS(OSTREL_UI_ID) };
enum CirraControl : int { CIRRA_CONTROLS_BEGIN_ = 400, OSTREL_CIRRA_PANEL_CONTROLS(OSTREL_UI_ID) };
enum Rate16Control : int {
    RATE16_CONTROLS_BEGIN_ = 500,
    OSTREL_RATE16_PANEL_CONTROLS(OSTREL_UI_ID)
};
enum EskoControl : int { ESKO_CONTROLS_BEGIN_ = 600, OSTREL_ESKO_PANEL_CONTROLS(OSTREL_UI_ID) };
enum ScopeControl : int { SCOPE_CONTROLS_BEGIN_ = 700, OSTREL_SCOPE_PANEL_CONTROLS(OSTREL_UI_ID) };
enum ValuesControl : int {
    VALUES_CONTROLS_BEGIN_ = 800,
    OSTREL_VALUES_PANEL_CONTROLS(OSTREL_UI_ID)
};
enum FftControl : int { FFT_CONTROLS_BEGIN_ = 900, OSTREL_FFT_PANEL_CONTROLS(OSTREL_UI_ID) };
enum OutputControl : int {
    OUTPUT_CONTROLS_BEGIN_ = 1000,
    OSTREL_OUTPUT_PANEL_CONTROLS(OSTREL_UI_ID)
};
enum IlvaControl : int { ILVA_CONTROLS_BEGIN_ = 1100, OSTREL_ILVA_PANEL_CONTROLS(OSTREL_UI_ID) };
enum JorneControl : int { JORNE_CONTROLS_BEGIN_ = 1200, OSTREL_JORNE_PANEL_CONTROLS(OSTREL_UI_ID) };
enum BalanceControl : int {
    BALANCE_CONTROLS_BEGIN_ = 1300,
    OSTREL_BALANCE_PANEL_CONTROLS(OSTREL_UI_ID)
};
enum ReviewControl : int {
    REVIEW_CONTROLS_BEGIN_ = 1400,
    OSTREL_REVIEW_PANEL_CONTROLS(OSTREL_UI_ID)
};
enum TriggerControl : int {
    TRIGGER_CONTROLS_BEGIN_ = 1500,
    OSTREL_TRIGGER_PANEL_CONTROLS(OSTREL_UI_ID)
};
enum LimitsControl : int {
    LIMITS_CONTROLS_BEGIN_ = 1600,
    OSTREL_LIMITS_PANEL_CONTROLS(OSTREL_UI_ID)
};
enum BrokerControl : int {
    BROKER_CONTROLS_BEGIN_ = 1700,
    OSTREL_BROKER_PANEL_CONTROLS(OSTREL_UI_ID)
};
#undef OSTREL_UI_ID

// Per-slot controls, indexed by scope slot 0..3.
inline constexpr int SCOPE_LABEL[4] = {SCOPE_LABEL_0, SCOPE_LABEL_1, SCOPE_LABEL_2, SCOPE_LABEL_3};
inline constexpr int SCOPE_SCALE[4] = {SCOPE_SCALE_0, SCOPE_SCALE_1, SCOPE_SCALE_2, SCOPE_SCALE_3};
inline constexpr int SCOPE_OFFSET[4] = {SCOPE_OFFSET_0, SCOPE_OFFSET_1, SCOPE_OFFSET_2,
                                        SCOPE_OFFSET_3};
inline constexpr int SCOPE_ZERO[4] = {SCOPE_ZERO_0, SCOPE_ZERO_1, SCOPE_ZERO_2, SCOPE_ZERO_3};
inline constexpr int SCOPE_HIDE[4] = {SCOPE_HIDE_0, SCOPE_HIDE_1, SCOPE_HIDE_2, SCOPE_HIDE_3};
inline constexpr int FFT_LABEL[4] = {FFT_LABEL_0, FFT_LABEL_1, FFT_LABEL_2, FFT_LABEL_3};
inline constexpr int FFT_HIDE[4] = {FFT_HIDE_0, FFT_HIDE_1, FFT_HIDE_2, FFT_HIDE_3};
inline constexpr int FFT_RESET[4] = {FFT_RESET_0, FFT_RESET_1, FFT_RESET_2, FFT_RESET_3};
inline constexpr int FFT_RMS[4] = {FFT_RMS_0, FFT_RMS_1, FFT_RMS_2, FFT_RMS_3};
inline constexpr int FFT_PEAK[4] = {FFT_PEAK_0, FFT_PEAK_1, FFT_PEAK_2, FFT_PEAK_3};
inline constexpr int CIRRA_POWER[4] = {CIRRA_POWER_0, CIRRA_POWER_1, CIRRA_POWER_2, CIRRA_POWER_3};

// ---- Settings tree items (same indices in every per-kind tree) -----------------
// Items are counted depth first from 0; group headings have no mark.
inline constexpr int TREE_ITEM_FIRST = 0;        // heading, made the active item
inline constexpr int TREE_ITEM_COLOUR = 1;       // click: colour picker
inline constexpr int TREE_ITEM_STRIP = 3;        // check: strip chart
inline constexpr int TREE_ITEM_MARK_A = 4;       // check: free marker (mark_a)
inline constexpr int TREE_ITEM_SCOPE = 5;        // check: oscilloscope
inline constexpr int TREE_ITEM_MARK_B = 6;       // check: free marker (mark_b)
inline constexpr int TREE_ITEM_RECORD = 7;       // check: record
inline constexpr int TREE_ITEM_PHYSICAL = 9;     // check: physical view
inline constexpr int TREE_ITEM_CALIBRATED = 10;  // check: calibrated view
inline constexpr int TREE_ITEM_RMS = 11;
inline constexpr int TREE_ITEM_PER_SECOND = 12;
inline constexpr int TREE_ITEM_EXT_START = 13;  // module-wide
inline constexpr int TREE_ITEM_REMOVE_MEAN = 14;
inline constexpr int TREE_ITEM_CLOSE = 15;  // click: hide the tree
inline constexpr int TREE_ITEM_RATE = 16;   // label "Rate: ..."
// Kind-specific items.
inline constexpr int TREE_ITEM_RANGE_FIRST =
    19;  // Alvo 19-22, Bemo 19-21, Dunel/Esko 19-20, Ilva 19-23
inline constexpr int TREE_ITEM_CIRRA_PANEL = 18;
inline constexpr int TREE_ITEM_JORNE_COUNT = 19;  // label "%d" of the divisor; click: Jorne panel
inline constexpr int TREE_ITEM_DUNEL_PANEL = 21;
inline constexpr int TREE_ITEM_ESKO_PANEL = 21;
inline constexpr int TREE_ITEM_BEMO_PANEL = 22;
inline constexpr int TREE_ITEM_ALVO_PANEL = 23;
inline constexpr int TREE_ITEM_HENTO_HALF_RANGE = 18;  // check: module-wide range bit
inline constexpr int TREE_ITEM_HENTO_GAIN_FIRST = 20;  // 20-22
inline constexpr int TREE_ITEM_HENTO_PANEL = 23;
inline constexpr int TREE_ITEM_ILVA_PANEL = 24;
inline constexpr int TREE_ITEM_ILVA_BALANCE = 25;
inline constexpr int TREE_ITEM_ILVA_READOUT = 26;
inline constexpr int TREE_ITEM_SENSOR_FIRST = 19;  // Lumbo thermocouple tree, 19-32

}  // namespace ostrel::ui

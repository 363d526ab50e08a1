// The kit's C interface for a process joining a `quelvix run`: the join
// that Quelvix.dll makes at its first call when its environment named a
// run (testkit/run_join.h), given what the library read at load.
#include <string.h>

#include "testkit/kit_calls.h"
#include "testkit/run_join.h"

namespace {

// Reads "NAME=VALUE" lines of the run's variables into `run`; false for a
// line that names none of them.
bool ReadSettings(const char* text, qvrun::RunSettings* run, std::string* bad) {
    static const struct {
        const char* name;
        std::string qvrun::RunSettings::*field;
    } kVariables[] = {{"QUELVIX_RUN_DIR", &qvrun::RunSettings::dir},
                      {"QUELVIX_RUN_MODE", &qvrun::RunSettings::mode},
                      {"QUELVIX_RUN_DEVICES", &qvrun::RunSettings::devices},
                      {"QUELVIX_RUN_RECORD", &qvrun::RunSettings::record},
                      {"QUELVIX_RUN_MATCH", &qvrun::RunSettings::match},
                      {"QUELVIX_RUN_TIME_FACTOR", &qvrun::RunSettings::timeFactor},
                      {"QUELVIX_RUN_UP_TO_CUT", &qvrun::RunSettings::upToCut}};
    for (const char* at = text; *at != '\0';) {
        const char* end = strchr(at, '\n');
        const std::string line(at, end != nullptr ? (size_t)(end - at) : strlen(at));
        at += line.size() + (end != nullptr ? 1 : 0);
        if (line.empty()) continue;
        const size_t equals = line.find('=');
        bool known = false;
        for (const auto& variable : kVariables) {
            if (line.compare(0, equals, variable.name) != 0 || equals != strlen(variable.name)) continue;
            (*run).*variable.field = line.substr(equals + 1);
            known = true;
        }
        if (!known) return *bad = line, false;
    }
    return true;
}

}  // namespace

extern "C" {

QVKIT_API int32_t QVKIT_CALL qvkit_run_join(void* module, const char* name, const char* settings) {
    return kit::Run(__func__, [&](const char* fn) {
        if (name == nullptr || name[0] == '\0') return kit::Fail(QVKIT_E_ARGUMENT, fn, "the name is null or empty");
        if (settings == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, fn, "the settings are null");
        qvrun::RunSettings run;
        std::string bad;
        if (!ReadSettings(settings, &run, &bad)) {
            return kit::Fail(QVKIT_E_ARGUMENT, fn, "\"" + bad + "\" sets no variable of a run");
        }
        if (run.dir.empty()) return kit::Fail(QVKIT_E_ARGUMENT, fn, "QUELVIX_RUN_DIR is not set");
        run.name = name;
        if (!qvrun::JoinRun(module, run)) {
            return kit::Fail(QVKIT_E_STATE, fn,
                             "the run's " + run.mode + " cannot start; the reason is in " + run.dir +
                                 "/NNNN-" + run.name + ".error");
        }
        return QVKIT_OK;
    });
}

}  // extern "C"

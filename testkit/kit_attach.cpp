// The kit's C interface on Windows: attach and detach of a loaded
// Quelvix.dll, over the import-table rewriting of quelvix_testkit.cpp.
#include "recording/recorder.h"
#include "testkit/kit_calls.h"
#include "testkit/quelvix_testkit.h"

extern "C" {

// The argument checks come before the state checks, and Attach is reached only when all four pass,
// so a call they refuse changes no import slot. __func__ is read out here because inside the
// lambda it would name the lambda's operator instead of this function.
QVKIT_API int32_t QVKIT_CALL qvkit_attach(void* library, int32_t scope) {
    return kit::Run(__func__, [&](const char* fn) {
        using quelvix::testkit::Scope;
        if (library == nullptr) return kit::Fail(QVKIT_E_ARGUMENT, fn, "the library is null");
        if (scope != QVKIT_SCOPE_EVERYTHING && scope != QVKIT_SCOPE_SETUPAPI_ONLY) {
            return kit::Fail(QVKIT_E_ARGUMENT, fn, "the scope " + std::to_string(scope) +
                                                       " is neither QVKIT_SCOPE_EVERYTHING nor QVKIT_SCOPE_SETUPAPI_ONLY");
        }
        if (quelvix::testkit::Attached() != nullptr) {
            return kit::Fail(QVKIT_E_STATE, fn, "a library is attached already: detach it first");
        }
        // The recorder puts its functions into import slots too, so the order is fixed: kit first,
        // recording second.
        if (qvrec::RecordingRuns()) {
            return kit::Fail(QVKIT_E_STATE, fn, "a recording runs: attach the kit before starting it");
        }
        // Only two values get past the check above, so whatever is not EVERYTHING is
        // SETUPAPI_ONLY.
        const Scope what = scope == QVKIT_SCOPE_EVERYTHING ? Scope::Everything : Scope::SetupApiOnly;
        if (!quelvix::testkit::Attach((HMODULE)library, what)) {
            return kit::Fail(QVKIT_E_STATE, fn, "the module does not import what Quelvix.dll imports: not a Quelvix.dll");
        }
        return QVKIT_OK;
    });
}

// Does not ask first whether a library is attached.
QVKIT_API int32_t QVKIT_CALL qvkit_detach(void) {
    return kit::Run(__func__, [](const char*) {
        quelvix::testkit::Detach();
        return QVKIT_OK;
    });
}

// Nothing attached is an answer, not a failure: *library becomes null and the result is QVKIT_OK.
QVKIT_API int32_t QVKIT_CALL qvkit_attached(void** library) {
    return kit::Run(__func__, [&](const char* fn) {
        if (int32_t status = kit::CheckOut(fn, library, "library")) return status;
        *library = (void*)quelvix::testkit::Attached();
        return QVKIT_OK;
    });
}

}  // extern "C"

/* The functions of include/quelvix_kit.h, for the C test that finds each one
 * by name; written by bindings/shared/generate.py from the header: edit
 * that, not this file. */
#ifndef KIT_FUNCTIONS_H
#define KIT_FUNCTIONS_H

#define KIT_FUNCTIONS(X) \
    X(qvkit_abi_version) \
    X(qvkit_last_error) \
    X(qvkit_reset) \
    X(qvkit_plug) \
    X(qvkit_unplug) \
    X(qvkit_unplug_with_error) \
    X(qvkit_refuse_opens) \
    X(qvkit_set_read_answer) \
    X(qvkit_put_pipe_data) \
    X(qvkit_pipe_data) \
    X(qvkit_script_pipe) \
    X(qvkit_script_control) \
    X(qvkit_fail_nth_call) \
    X(qvkit_call_count) \
    X(qvkit_injected_failure_happened) \
    X(qvkit_fail_class_devs) \
    X(qvkit_fail_enum_at) \
    X(qvkit_fail_enum_from) \
    X(qvkit_fail_detail_at) \
    X(qvkit_trace) \
    X(qvkit_trace_text) \
    X(qvkit_clear_trace) \
    X(qvkit_vendor_blocks) \
    X(qvkit_counts_now) \
    X(qvkit_leftovers) \
    X(qvkit_violations) \
    X(qvkit_record_start) \
    X(qvkit_record_start_with) \
    X(qvkit_record_stop) \
    X(qvkit_replay) \
    X(qvkit_check_recording) \
    X(qvkit_replay_differences) \
    X(qvkit_run_join) \
    KIT_WINDOWS_FUNCTIONS(X)

#if defined(_WIN32)
#define KIT_WINDOWS_FUNCTIONS(X) \
    X(qvkit_attach) \
    X(qvkit_detach) \
    X(qvkit_attached)
#else
#define KIT_WINDOWS_FUNCTIONS(X)
#endif

#endif

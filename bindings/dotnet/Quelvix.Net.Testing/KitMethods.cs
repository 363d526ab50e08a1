// The test kit's C interface (quelvix_kit.h), declared once. On Windows it
// is QuelvixTestkit.dll, which attaches to the loaded Quelvix.dll. On Linux
// the library on the simulator holds the kit: .NET finds
// libQuelvixTestkit.so, which needs that library by its soname and so
// resolves the kit's functions in the one Quelvix.Net has loaded; Mono maps
// the name to libQuelvix.so itself (Quelvix.Net.Testing.dll.config).
// The names, managed types and marshalling are chosen here; that they pass
// what quelvix_kit.h declares, for every function, record and constant of
// it, is checked by bindings/shared/generate.py --check.
using System;
using System.Runtime.InteropServices;

namespace Quelvix.Testing
{
    internal static unsafe class KitMethods
    {
        private const string Library = "QuelvixTestkit";
        private const CallingConvention Convention = CallingConvention.StdCall;

        // The lists of the kit are passed as arrays of blittable records,
        // which the marshaller pins and hands over without a copy.

        // The library first: on Linux the kit's functions are found in it.
        static KitMethods()
        {
            NativeMethods.Load();
            WindowsBitness.LoadFromSubfolder("QuelvixTestkit.dll");
        }

        internal const uint AbiVersion = 1;

        internal const int Ok = 0;
        internal const int ArgumentError = -1;
        internal const int UnknownPath = -2;
        internal const int TooSmall = -3;
        internal const int StateError = -4;
        internal const int MemoryError = -5;
        internal const int FileError = -6;
        internal const int RecordingError = -7;

        // How a recording is replayed (QVKIT_REPLAY_*).
        internal const int ReplayStrict = 0;
        internal const int ReplayLoose = 1;
        // The comparisons a replay can make (QVKIT_MATCH_*), any set of them.
        internal const int MatchWriteBytes = 0x10;
        internal const int MatchWriteLength = 0x20;
        internal const int MatchVendorFields = 0x40;
        internal const int MatchReadLength = 0x80;
        // What a recording's start does with a file that is there (QVKIT_RECORD_*).
        internal const int RecordReplace = 0;
        internal const int RecordNew = 1;
        internal const int RecordAppend = 2;

        internal const int NameSize = 320;

        // The driver's control codes (QVKIT_IOCTL_*), which ControlCode names.
        internal const uint IoctlPipeReset = 0x00220008;
        internal const uint IoctlVendorIn = 0x8000200C;
        internal const uint IoctlVendorOut = 0x80002010;

        // The kinds of a qvkit_outcome (QVKIT_COMPLETES ... QVKIT_SIGNALS_AT_CANCEL).
        internal const int Completes = 0;
        internal const int Fails = 1;
        internal const int OnWait = 2;
        internal const int After = 3;
        internal const int UntilCancel = 4;
        internal const int PastCancel = 5;
        internal const int SignalsEarly = 6;
        internal const int LosesEvent = 7;
        internal const int SignalsAtCancel = 8;

        [StructLayout(LayoutKind.Sequential)]
        internal struct Outcome
        {
            internal int Kind;
            internal uint Error;
            internal long Count;
            internal uint DelayMs;
            internal uint DataSize;
            internal byte* Data;
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct TraceEntry
        {
            internal fixed byte Function[40];
            internal fixed byte Name[NameSize];
            internal uint NameLength;
            internal uint Flags;
            internal uint Code;
            internal uint Index;
            internal uint Size;
            internal int Wait;
            internal ulong Handle;
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct VendorBlock
        {
            internal uint Code;
            internal uint Param, Length, Buffer, Request;
            internal uint InputSize, OutputSize;
            internal int BufferIsOutput;
            internal uint PayloadSize;
            internal fixed byte Payload[64];
        }

        [StructLayout(LayoutKind.Sequential)]
        internal struct Counts
        {
            internal int OpenFiles, OpenEvents, OpenSets, InFlight;
            internal long Allocations, Releases, LiveBytes;
        }

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern uint qvkit_abi_version();
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern IntPtr qvkit_last_error();
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_reset();

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_plug([MarshalAs(UnmanagedType.LPStr)] string path, Guid* cls);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_unplug([MarshalAs(UnmanagedType.LPStr)] string path);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_unplug_with_error([MarshalAs(UnmanagedType.LPStr)] string path, uint error);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_refuse_opens([MarshalAs(UnmanagedType.LPStr)] string path, uint error, int times);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_set_read_answer([MarshalAs(UnmanagedType.LPStr)] string path, uint value);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_put_pipe_data([MarshalAs(UnmanagedType.LPStr)] string path, int pipe,
                                                       byte* data, uint size);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_pipe_data([MarshalAs(UnmanagedType.LPStr)] string path, int pipe,
                                                   [Out] byte[] buffer, uint capacity, out uint count);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_script_pipe([MarshalAs(UnmanagedType.LPStr)] string path, int pipe,
                                                     Outcome* outcome);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_script_control([MarshalAs(UnmanagedType.LPStr)] string path, uint code,
                                                        Outcome* outcome);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_fail_nth_call(int nth);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_call_count(uint* count);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_injected_failure_happened(int* happened);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_fail_class_devs(uint error);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_fail_enum_at(uint index, uint error);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_fail_enum_from(uint index, uint error);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_fail_detail_at(uint index, uint error);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_trace([Out] TraceEntry[] entries, uint capacity, out uint count);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_trace_text([Out] byte[] text, uint capacity, out uint count);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_clear_trace();
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_vendor_blocks([Out] VendorBlock[] blocks, uint capacity, out uint count);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_counts_now(Counts* counts);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_leftovers([Out] byte[] text, uint capacity, out uint count);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_violations([Out] byte[] text, uint capacity, out uint count);

        // Recordings (docs/recording.md). `module` is the loaded Quelvix.dll on
        // Windows, null elsewhere.
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_record_start(IntPtr module, [MarshalAs(UnmanagedType.LPStr)] string path);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_record_start_with(IntPtr module, [MarshalAs(UnmanagedType.LPStr)] string path,
                                                           int mode, [MarshalAs(UnmanagedType.LPStr)] string? redaction);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_record_stop();
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_replay([MarshalAs(UnmanagedType.LPStr)] string path, int mode, double timeFactor);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_check_recording([MarshalAs(UnmanagedType.LPStr)] string path);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_replay_differences([Out] byte[] text, uint capacity, out uint count);
        // The library's own call when its environment names a `quelvix run`.
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true, BestFitMapping = false)]
        internal static extern int qvkit_run_join(IntPtr module, [MarshalAs(UnmanagedType.LPStr)] string name,
                                                  [MarshalAs(UnmanagedType.LPStr)] string settings);

        // Windows only: QuelvixTestkit.dll behind a loaded Quelvix.dll.
        internal const int ScopeEverything = 0;
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_attach(IntPtr library, int scope);
        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int qvkit_detach();
    }
}

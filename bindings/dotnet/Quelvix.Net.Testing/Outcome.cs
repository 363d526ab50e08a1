// How one request of the library on a simulated device ends.
using System;

namespace Quelvix.Testing
{
    /// <summary>How the next request of the library on a pipe or with a control code ends,
    /// for <see cref="SimulatedDevice.ScriptPipe"/> and <see cref="SimulatedDevice.ScriptControl"/>.
    /// Without a script a simulated device behaves as a loopback unit.</summary>
    public sealed class Outcome
    {
        internal readonly int Kind;
        internal readonly uint Error;
        internal readonly long Count;
        internal readonly uint DelayMs;
        internal readonly byte[] Data;

        private Outcome(int kind, int error, long count, TimeSpan delay, byte[]? data)
        {
            if (error < 0)
                throw new ArgumentOutOfRangeException(nameof(error), error, "Win32 errors are not negative.");
            if (count < -1 || count > uint.MaxValue)
                throw new ArgumentOutOfRangeException(nameof(count), count,
                    "A count is 0 to 4294967295, or -1 to let the device decide.");
            if (delay < TimeSpan.Zero)
                throw new ArgumentOutOfRangeException(nameof(delay), delay, "A delay cannot be negative.");
            Kind = kind;
            Error = (uint)error;
            Count = count;
            DelayMs = Milliseconds.From(delay, nameof(delay));
            Data = data == null ? new byte[0] : (byte[])data.Clone();
        }

        // The C interface's flat outcome, with `data` the pinned Data (the
        // kit copies it during the call).
        internal unsafe KitMethods.Outcome Flat(byte* data) => new KitMethods.Outcome
        {
            Kind = Kind,
            Error = Error,
            Count = Count,
            DelayMs = DelayMs,
            DataSize = (uint)Data.Length,
            Data = data,
        };

        /// <summary>Ends at once, successfully, with <paramref name="count"/> bytes reported
        /// (-1: as the device decides) and <paramref name="data"/> placed in a read's buffer.</summary>
        public static Outcome Completes(long count = -1, byte[]? data = null) =>
            new Outcome(KitMethods.Completes, 0, count, TimeSpan.Zero, data);

        /// <summary>Fails at once with the Win32 <paramref name="error"/>, e.g. <see cref="Win32Error.GenFailure"/>.</summary>
        public static Outcome Fails(int error)
        {
            if (error == 0)
                throw new ArgumentOutOfRangeException(nameof(error), error, "A failure needs an error other than 0.");
            return new Outcome(KitMethods.Fails, error, -1, TimeSpan.Zero, null);
        }

        /// <summary>Pending; ends when the library starts to wait for it, with
        /// <paramref name="error"/> (0 succeeds), the count and the data.</summary>
        public static Outcome CompletesOnWait(int error = 0, long count = -1, byte[]? data = null) =>
            new Outcome(KitMethods.OnWait, error, count, TimeSpan.Zero, data);

        /// <summary>Pending; ends <paramref name="delay"/> later on the simulator's own thread.</summary>
        public static Outcome CompletesAfter(TimeSpan delay, int error = 0, long count = -1, byte[]? data = null) =>
            new Outcome(KitMethods.After, error, count, delay, data);

        /// <summary>Pending until the library cancels it; then ends as aborted.</summary>
        public static Outcome PendsUntilCancel() => new Outcome(KitMethods.UntilCancel, 0, -1, TimeSpan.Zero, null);

        /// <summary>Pending; ends <paramref name="delay"/> after the library's cancel has
        /// returned, writing <paramref name="data"/> late.</summary>
        public static Outcome EndsAfterCancel(TimeSpan delay, byte[]? data = null) =>
            new Outcome(KitMethods.PastCancel, 0, -1, delay, data);

        /// <summary>As <see cref="EndsAfterCancel"/>, but the request's event is signalled
        /// when it is issued, before it has ended (a stray SetEvent of another thread).</summary>
        public static Outcome SignalsEarly(TimeSpan delay, byte[]? data = null) =>
            new Outcome(KitMethods.SignalsEarly, 0, -1, delay, data);

        /// <summary>As <see cref="EndsAfterCancel"/>, but the request's event is closed when
        /// it is issued (a stray CloseHandle of another thread), so every wait on it fails.</summary>
        public static Outcome LosesEvent(TimeSpan delay, byte[]? data = null) =>
            new Outcome(KitMethods.LosesEvent, 0, -1, delay, data);

        /// <summary>As <see cref="EndsAfterCancel"/>, but the request's event is signalled
        /// at the library's cancel (a stray SetEvent of another thread just after a time-out).</summary>
        public static Outcome SignalsAtCancel(TimeSpan delay, byte[]? data = null) =>
            new Outcome(KitMethods.SignalsAtCancel, 0, -1, delay, data);
    }

    /// <summary>Some Win32 error codes, for <see cref="Outcome.Fails"/> and
    /// <see cref="SimulatedDevice.RefuseOpens"/>.</summary>
    public static class Win32Error
    {
        /// <summary>ERROR_FILE_NOT_FOUND.</summary>
        public const int FileNotFound = 2;
        /// <summary>ERROR_ACCESS_DENIED.</summary>
        public const int AccessDenied = 5;
        /// <summary>ERROR_NOT_ENOUGH_MEMORY.</summary>
        public const int NotEnoughMemory = 8;
        /// <summary>ERROR_GEN_FAILURE: a device attached to the system is not functioning.</summary>
        public const int GenFailure = 31;
        /// <summary>ERROR_SHARING_VIOLATION: another program holds the device.</summary>
        public const int SharingViolation = 32;
        /// <summary>ERROR_SEM_TIMEOUT.</summary>
        public const int SemTimeout = 121;
        /// <summary>ERROR_OPERATION_ABORTED.</summary>
        public const int OperationAborted = 995;
        /// <summary>ERROR_DEVICE_NOT_CONNECTED.</summary>
        public const int DeviceNotConnected = 1167;
    }

    /// <summary>The driver's control codes, for <see cref="SimulatedDevice.ScriptControl"/>.</summary>
    public enum ControlCode : uint
    {
        /// <summary>The pipe reset that follows a failed transfer.</summary>
        PipeReset = KitMethods.IoctlPipeReset,
        /// <summary>A vendor request with an answer: Read and the buffer count of Flush.</summary>
        VendorIn = KitMethods.IoctlVendorIn,
        /// <summary>A vendor request without one: ScanOrPrint and E2prom.</summary>
        VendorOut = KitMethods.IoctlVendorOut,
    }
}

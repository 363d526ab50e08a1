// One simulated device, by its interface path: what it sends, what it
// received, how its opens and requests behave.
using System;

namespace Quelvix.Testing
{
    /// <summary>A simulated device, plugged by <see cref="SimulatedDevices.Plug"/>. Its pipes
    /// are numbered as <see cref="Device.Read(int, int, TimeSpan)"/> takes them.</summary>
    public sealed class SimulatedDevice
    {
        internal SimulatedDevice(string path, Guid interfaceClass)
        {
            Path = path;
            InterfaceClass = interfaceClass;
        }

        /// <summary>The interface path, as the library lists it.</summary>
        public string Path { get; }

        /// <summary>The interface class it was plugged with.</summary>
        public Guid InterfaceClass { get; }

        /// <summary>Removes the device, as a cable pulled out does: the requests in flight
        /// on it end at once with ERROR_DEVICE_NOT_CONNECTED (later ones on handles already
        /// open fail with it), later opens fail with ERROR_FILE_NOT_FOUND; the next
        /// <see cref="DeviceList.Refresh()"/> drops it. What was written to it stays readable.</summary>
        public void Unplug() => KitCalls.Check(KitMethods.qvkit_unplug(Path));

        /// <summary>As <see cref="Unplug()"/>, with the Win32 <paramref name="error"/> (not 0)
        /// for the requests, as some drivers give.</summary>
        public void Unplug(int error)
        {
            if (error <= 0)
                throw new ArgumentOutOfRangeException(nameof(error), error, "A removal ends requests with a Win32 error above 0.");
            KitCalls.Check(KitMethods.qvkit_unplug_with_error(Path, (uint)error));
        }

        /// <summary>Makes the next <paramref name="times"/> opens of the device and its pipes
        /// fail with the Win32 <paramref name="error"/> (every open while <paramref name="times"/>
        /// is -1), e.g. <see cref="Win32Error.SharingViolation"/>; error 0 clears.</summary>
        public void RefuseOpens(int error, int times = -1)
        {
            if (error < 0)
                throw new ArgumentOutOfRangeException(nameof(error), error, "Win32 errors are not negative.");
            KitCalls.Check(KitMethods.qvkit_refuse_opens(Path, (uint)error, times));
        }

        /// <summary>The byte the device answers <see cref="Device.VendorRead"/> with (0x5A
        /// until set).</summary>
        public void SetReadAnswer(byte value) => KitCalls.Check(KitMethods.qvkit_set_read_answer(Path, value));

        /// <summary>Bytes the device sends on a pipe: they wait there for reads, and a read
        /// already waiting gets them at once.</summary>
        public unsafe void PutPipeData(int pipe, params byte[] data)
        {
            if (data == null)
                throw new ArgumentNullException(nameof(data));
            fixed (byte* start = data)
                KitCalls.Check(KitMethods.qvkit_put_pipe_data(Path, pipe, start, (uint)data.Length));
        }

        /// <summary>The bytes waiting in a pipe: what writes put there and no read took. They
        /// stay in the pipe.</summary>
        public byte[] PipeData(int pipe)
        {
            return KitCalls.List((byte[] room, uint capacity, out uint count) =>
                KitMethods.qvkit_pipe_data(Path, pipe, room, capacity, out count));
        }

        /// <summary>Queues how the next read or write on the pipe ends; queued outcomes are
        /// used in order, one each.</summary>
        public unsafe void ScriptPipe(int pipe, Outcome outcome)
        {
            fixed (byte* data = Scripted(outcome).Data)
            {
                KitMethods.Outcome raw = outcome.Flat(data);
                KitCalls.Check(KitMethods.qvkit_script_pipe(Path, pipe, &raw));
            }
        }

        /// <summary>Queues how the next control request with <paramref name="code"/> on any
        /// handle of the device ends.</summary>
        public unsafe void ScriptControl(ControlCode code, Outcome outcome)
        {
            fixed (byte* data = Scripted(outcome).Data)
            {
                KitMethods.Outcome raw = outcome.Flat(data);
                KitCalls.Check(KitMethods.qvkit_script_control(Path, (uint)code, &raw));
            }
        }

        /// <summary>The path.</summary>
        public override string ToString() => Path;

        private static Outcome Scripted(Outcome outcome)
        {
            if (outcome == null)
                throw new ArgumentNullException(nameof(outcome));
            return outcome;
        }
    }
}

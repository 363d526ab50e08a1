// One device of the list, by its id: bulk transfers over its pipes, the
// vendor requests, and holding it open.
using System;

namespace Quelvix
{
    /// <summary>A device of the list, named by its id. Any thread may use
    /// any device at any time; see <see cref="DeviceList"/> for the ids.</summary>
    public sealed class Device : IEquatable<Device>
    {
        /// <summary>The device with an id from <see cref="DeviceList.Refresh()"/>.</summary>
        /// <exception cref="ArgumentOutOfRangeException">The id is negative: ids never are.</exception>
        public Device(int id)
        {
            if (id < 0)
                throw new ArgumentOutOfRangeException(nameof(id), id, "Device ids are never negative.");
            Id = id;
        }

        /// <summary>The device id.</summary>
        public int Id { get; }

        /// <summary>Reads once from a pipe into <paramref name="buffer"/> from
        /// <paramref name="offset"/> on, at most <paramref name="count"/> bytes.</summary>
        /// <param name="pipe">The pipe number: 1 is PIPE01, 12 is PIPE12.</param>
        /// <param name="buffer">Receives the bytes read.</param>
        /// <param name="offset">Where in the buffer the bytes go.</param>
        /// <param name="count">The most bytes the read brings.</param>
        /// <param name="timeout">How long to wait; <see cref="System.Threading.Timeout.InfiniteTimeSpan"/>
        /// waits without limit (a refresh meanwhile throws <see cref="RefreshBlockedException"/>),
        /// <see cref="TimeSpan.Zero"/> takes only what has arrived already.</param>
        /// <returns>The number of bytes read, 0 to <paramref name="count"/>; it may be fewer than asked for.</returns>
        /// <exception cref="QuelvixException">The read failed or did not complete within the time-out;
        /// the pipe has been reset and the buffer's range holds no defined bytes.</exception>
        public int Read(int pipe, byte[] buffer, int offset, int count, TimeSpan timeout)
        {
            return Transfer(true, pipe, buffer, offset, count, timeout);
        }

        /// <summary>Reads once from a pipe, at most <paramref name="count"/> bytes.</summary>
        /// <returns>The bytes read, as many as arrived: 0 to <paramref name="count"/>.</returns>
        /// <exception cref="QuelvixException">As for the read into a buffer.</exception>
        public byte[] Read(int pipe, int count, TimeSpan timeout)
        {
            if (count < 0)
                throw new ArgumentOutOfRangeException(nameof(count), count, "A count cannot be negative.");
            var buffer = new byte[count];
            int got = Read(pipe, buffer, 0, count, timeout);
            if (got < count)
                Array.Resize(ref buffer, got);
            return buffer;
        }

        /// <summary>Writes <paramref name="count"/> bytes of <paramref name="buffer"/> from
        /// <paramref name="offset"/> on to a pipe, in one write; a count of 0 sends a zero-length write.</summary>
        /// <returns>The number of bytes the driver reports written, 0 to <paramref name="count"/>.</returns>
        /// <exception cref="QuelvixException">The write failed or did not complete within the time-out;
        /// the pipe has been reset, and how much of the data reached the device is unknown.</exception>
        public int Write(int pipe, byte[] buffer, int offset, int count, TimeSpan timeout)
        {
            return Transfer(false, pipe, buffer, offset, count, timeout);
        }

        /// <summary>Writes all of <paramref name="data"/> to a pipe, in one write.</summary>
        /// <returns>The number of bytes the driver reports written.</returns>
        /// <exception cref="QuelvixException">As for the write of a buffer's range.</exception>
        public int Write(int pipe, byte[] data, TimeSpan timeout)
        {
            if (data == null)
                throw new ArgumentNullException(nameof(data));
            return Write(pipe, data, 0, data.Length, timeout);
        }

        /// <summary>Sends the ScanOrPrint vendor request: the device receives 00 00 00,
        /// <paramref name="value16"/> low byte first, then <paramref name="value8"/>.
        /// Waits at most 1000 ms.</summary>
        /// <exception cref="QuelvixException">The request failed or took longer.</exception>
        public void ScanOrPrint(byte value8, ushort value16)
        {
            int result;
            using (CallRules.Shared("Multi_Vender_ScanOrPrint", Id, null, false))
                result = NativeMethods.Multi_Vender_ScanOrPrint(Id, value8, value16);
            Check(result, "Multi_Vender_ScanOrPrint", null);
        }

        /// <summary>Sends the E2prom vendor request: the parameter <paramref name="param8"/>,
        /// and the same six bytes as <see cref="ScanOrPrint"/>. Waits at most 1000 ms.</summary>
        /// <exception cref="QuelvixException">The request failed or took longer.</exception>
        public void E2prom(byte value8, byte param8, ushort value16)
        {
            int result;
            using (CallRules.Shared("Multi_Vender_E2prom", Id, null, false))
                result = NativeMethods.Multi_Vender_E2prom(Id, value8, param8, value16);
            Check(result, "Multi_Vender_E2prom", null);
        }

        /// <summary>Sends the Read vendor request and gives the device's one-byte answer
        /// (0 from a device that answers with no byte). Waits at most 1000 ms.</summary>
        /// <exception cref="QuelvixException">The request failed or took longer.</exception>
        public unsafe byte VendorRead()
        {
            byte answer = 0;
            int result;
            using (CallRules.Shared("Multi_Vender_Read", Id, null, false))
                result = NativeMethods.Multi_Vender_Read(Id, &answer);
            Check(result, "Multi_Vender_Read", null);
            return answer;
        }

        /// <summary>Throws away the bytes waiting in a pipe: asks the device how many
        /// wait, then reads that many in one read and discards them, each step within 1000 ms.</summary>
        /// <exception cref="QuelvixException">The count request or the read failed or took longer.</exception>
        public void Flush(int pipe)
        {
            int result;
            using (CallRules.Shared("Multi_Vender_FlushBuffer", Id, pipe, false))
                result = NativeMethods.Multi_Vender_FlushBuffer(Id, pipe);
            Check(result, "Multi_Vender_FlushBuffer", pipe);
        }

        /// <summary>Opens the device and holds it open until the result is disposed, for
        /// instance to keep other programs from opening it. Transfers and vendor requests
        /// do not need it. Without Dispose the device stays held until the process ends.</summary>
        /// <exception cref="QuelvixException">The device did not open.</exception>
        /// <exception cref="InvalidOperationException">This id is held already.</exception>
        public IDisposable Hold()
        {
            return HeldDevices.Hold(Id);
        }

        /// <summary>Whether both name the same id.</summary>
        public bool Equals(Device? other) => other != null && other.Id == Id;
        /// <summary>Whether both name the same id.</summary>
        public override bool Equals(object? obj) => Equals(obj as Device);
        /// <summary>The id.</summary>
        public override int GetHashCode() => Id;
        /// <summary>"Quelvix device" and the id.</summary>
        public override string ToString() => "Quelvix device " + Id;

        // One read or write on the buffer's range, pinned for the call: the
        // library returns only once its request has ended. The two exports
        // are called directly, not through a delegate, which would cost a
        // call the bare import does not make.
        private unsafe int Transfer(bool read, int pipe, byte[] buffer, int offset, int count, TimeSpan timeout)
        {
            CheckRange(buffer, offset, count);
            uint ms = Milliseconds.From(timeout, nameof(timeout));
            string function = read ? "Multi_ReadData" : "Multi_WriteData";
            int result;
            fixed (byte* start = buffer)
            using (CallRules.Shared(function, Id, pipe, ms == Milliseconds.Infinite))
                result = read ? NativeMethods.Multi_ReadData(Id, pipe, start + offset, (uint)count, ms)
                              : NativeMethods.Multi_WriteData(Id, pipe, start + offset, (uint)count, ms);
            Check(result, function, pipe);
            return result;
        }

        private void Check(int result, string function, int? pipe)
        {
            if (result < 0)
                throw new QuelvixException(function, Id, pipe);
        }

        // The checks of Stream.Read and Stream.Write.
        private static void CheckRange(byte[] buffer, int offset, int count)
        {
            if (buffer == null)
                throw new ArgumentNullException(nameof(buffer));
            if (offset < 0)
                throw new ArgumentOutOfRangeException(nameof(offset), offset, "An offset cannot be negative.");
            if (count < 0)
                throw new ArgumentOutOfRangeException(nameof(count), count, "A count cannot be negative.");
            if (buffer.Length - offset < count)
                throw new ArgumentException("Offset " + offset + " and count " + count
                    + " reach past the end of a buffer of " + buffer.Length + " bytes.");
        }
    }
}

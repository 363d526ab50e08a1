// What the simulator saw: the library's platform calls, the vendor blocks
// the driver received, and what is open now.
using System;
using System.Collections.Generic;

namespace Quelvix.Testing
{
    /// <summary>One platform call the library made.</summary>
    public sealed class TraceEntry
    {
        /// <summary>The Win32 function, e.g. "CreateFileA".</summary>
        public string Function { get; }
        /// <summary>CreateFileA: the name opened (cut to 319 bytes).</summary>
        public string Name { get; }
        /// <summary>CreateFileA: the flags; SetupDiGetClassDevsA: the DIGCF flags.</summary>
        public uint Flags { get; }
        /// <summary>DeviceIoControl: the control code.</summary>
        public uint Code { get; }
        /// <summary>SetupDiEnumDeviceInterfaces: the member index.</summary>
        public uint Index { get; }
        /// <summary>ReadFile and WriteFile: the length; WaitForSingleObject: the time-out in
        /// milliseconds; the detail buffer's size.</summary>
        public uint Size { get; }
        /// <summary>GetOverlappedResult: its bWait.</summary>
        public bool Wait { get; }
        /// <summary>The handle the call was made on, or the one it gave.</summary>
        public ulong Handle { get; }

        internal unsafe TraceEntry(KitMethods.TraceEntry raw)
        {
            Function = KitCalls.CString(raw.Function, 40);
            Name = KitCalls.CString(raw.Name, KitMethods.NameSize);
            Flags = raw.Flags;
            Code = raw.Code;
            Index = raw.Index;
            Size = raw.Size;
            Wait = raw.Wait != 0;
            Handle = raw.Handle;
        }

        /// <summary>The function and its name, if any.</summary>
        public override string ToString() => Name.Length == 0 ? Function : Function + " " + Name;
    }

    /// <summary>A vendor request block as the simulated driver received it.</summary>
    public sealed class VendorBlock
    {
        /// <summary>The control code: <see cref="ControlCode.VendorIn"/> or <see cref="ControlCode.VendorOut"/>.</summary>
        public ControlCode Code { get; }
        /// <summary>The block's parameter: E2prom's param8, Flush's pipe.</summary>
        public uint Param { get; }
        /// <summary>The number of data bytes the block names.</summary>
        public uint Length { get; }
        /// <summary>The request: 0x471 ScanOrPrint, 0x472 Read, 0x474 E2prom, 0x480 buffer count.</summary>
        public uint Request { get; }
        /// <summary>The sizes the request was made with.</summary>
        public uint InputSize { get; }
        /// <summary>The sizes the request was made with.</summary>
        public uint OutputSize { get; }
        /// <summary>VendorIn: whether the block's data address is the output buffer.</summary>
        public bool BufferIsOutput { get; }
        /// <summary>VendorOut: the data bytes the device received.</summary>
        public IReadOnlyList<byte> Payload { get; }

        internal unsafe VendorBlock(KitMethods.VendorBlock raw)
        {
            Code = (ControlCode)raw.Code;
            Param = raw.Param;
            Length = raw.Length;
            Request = raw.Request;
            InputSize = raw.InputSize;
            OutputSize = raw.OutputSize;
            BufferIsOutput = raw.BufferIsOutput != 0;
            var payload = new byte[Math.Min(raw.PayloadSize, 64u)];
            for (int i = 0; i < payload.Length; i++)
                payload[i] = raw.Payload[i];
            Payload = Array.AsReadOnly(payload);
        }
    }

    /// <summary>What the library has open or in use now.</summary>
    public sealed class SimulatorCounts
    {
        /// <summary>File and device handles.</summary>
        public int OpenFiles { get; }
        /// <summary>Events.</summary>
        public int OpenEvents { get; }
        /// <summary>Device information sets.</summary>
        public int OpenSets { get; }
        /// <summary>Overlapped requests not yet ended.</summary>
        public int InFlight { get; }
        /// <summary>Allocations that succeeded.</summary>
        public long Allocations { get; }
        /// <summary>Allocations released.</summary>
        public long Releases { get; }
        /// <summary>Bytes allocated and not released.</summary>
        public long LiveBytes { get; }

        internal SimulatorCounts(KitMethods.Counts raw)
        {
            OpenFiles = raw.OpenFiles;
            OpenEvents = raw.OpenEvents;
            OpenSets = raw.OpenSets;
            InFlight = raw.InFlight;
            Allocations = raw.Allocations;
            Releases = raw.Releases;
            LiveBytes = raw.LiveBytes;
        }
    }
}

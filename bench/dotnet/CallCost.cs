// Each call of Quelvix.Net beside the bare [DllImport] call of the same
// export with the same arguments, on one simulated device. Each category
// is a pair; the bare call is its baseline, so BenchmarkDotNet's Ratio
// column is the binding's time over the bare call's. The simulator keeps
// a trace of every call and every vendor request's block: it is made
// anew after each iteration, outside the timing.
using System;
using System.Collections.Generic;
using BenchmarkDotNet.Attributes;
using BenchmarkDotNet.Configs;
using Quelvix.Testing;

namespace Quelvix.Bench
{
    [GroupBenchmarksBy(BenchmarkLogicalGroupRule.ByCategory)]
    [CategoriesColumn]
    [MemoryDiagnoser]
    public unsafe class CallCost
    {
        private const int Size = 64;
        private static readonly TimeSpan Second = TimeSpan.FromSeconds(1);

        private SimulatedDevices sim;
        private Device device;
        private readonly byte[] data = new byte[Size];
        private readonly byte[] buffer = new byte[Size];
        private readonly uint[] words = GuidWords.Of(DeviceList.DefaultClass);

        [GlobalSetup]
        public void Plug()
        {
            sim = new SimulatedDevices();
            sim.Plug();
            IReadOnlyList<int> ids = DeviceList.Refresh();
            device = new Device(ids[0]);
        }

        [IterationCleanup]
        public void PlugAgain()
        {
            sim.Dispose();
            Plug();
        }

        [GlobalCleanup]
        public void Unplug() => sim.Dispose();

        [Benchmark, BenchmarkCategory("Write + Read, 64 bytes")]
        public int WriteRead()
        {
            device.Write(1, data, 0, Size, Second);
            return device.Read(1, buffer, 0, Size, Second);
        }

        [Benchmark(Baseline = true), BenchmarkCategory("Write + Read, 64 bytes")]
        public int WriteReadBare()
        {
            fixed (byte* d = data)
            fixed (byte* b = buffer)
            {
                BareMethods.Multi_WriteData(0, 1, d, Size, 1000);
                return BareMethods.Multi_ReadData(0, 1, b, Size, 1000);
            }
        }

        [Benchmark, BenchmarkCategory("VendorRead")]
        public byte VendorRead()
        {
            return device.VendorRead();
        }

        [Benchmark(Baseline = true), BenchmarkCategory("VendorRead")]
        public byte VendorReadBare()
        {
            byte answer = 0;
            BareMethods.Multi_Vender_Read(0, &answer);
            return answer;
        }

        [Benchmark, BenchmarkCategory("ScanOrPrint")]
        public void ScanOrPrint()
        {
            device.ScanOrPrint(1, 2);
        }

        [Benchmark(Baseline = true), BenchmarkCategory("ScanOrPrint")]
        public int ScanOrPrintBare()
        {
            return BareMethods.Multi_Vender_ScanOrPrint(0, 1, 2);
        }

        [Benchmark, BenchmarkCategory("E2prom")]
        public void E2prom()
        {
            device.E2prom(1, 2, 3);
        }

        [Benchmark(Baseline = true), BenchmarkCategory("E2prom")]
        public int E2promBare()
        {
            return BareMethods.Multi_Vender_E2prom(0, 1, 2, 3);
        }

        [Benchmark, BenchmarkCategory("Flush, empty pipe")]
        public void Flush()
        {
            device.Flush(2);
        }

        [Benchmark(Baseline = true), BenchmarkCategory("Flush, empty pipe")]
        public int FlushBare()
        {
            return BareMethods.Multi_Vender_FlushBuffer(0, 2);
        }

        [Benchmark, BenchmarkCategory("Refresh, 1 device")]
        public int Refresh()
        {
            return DeviceList.Refresh().Count;
        }

        [Benchmark(Baseline = true), BenchmarkCategory("Refresh, 1 device")]
        public int RefreshBare()
        {
            int* ids = stackalloc int[Facts.MaxDevices];
            int count = 0;
            BareMethods.Multi_Init(ids, &count);
            return count;
        }

        [Benchmark, BenchmarkCategory("SetClass")]
        public void SetClass()
        {
            DeviceList.SetClass(DeviceList.DefaultClass);
        }

        [Benchmark(Baseline = true), BenchmarkCategory("SetClass")]
        public int SetClassBare()
        {
            return BareMethods.Multi_SetGuid(words[0], words[1], words[2], words[3]);
        }

        [Benchmark, BenchmarkCategory("Hold + Dispose")]
        public void HoldDispose()
        {
            device.Hold().Dispose();
        }

        [Benchmark(Baseline = true), BenchmarkCategory("Hold + Dispose")]
        public int HoldDisposeBare()
        {
            BareMethods.Multi_OpenDev(0);
            return BareMethods.Multi_CloseDev(0);
        }
    }
}

// Checks that Quelvix.Net works in this process: the DLL of the process's
// bitness loads, once, every argument reaches it as the library expects it,
// and failures come back as QuelvixException. It runs on simulated devices
// (Quelvix.Net.Testing), so no device is needed; then it lists the real
// ones. Prints "check passed" and exits 0, or names what failed and exits 1.
using System;
using System.Diagnostics;
using System.Linq;
using Quelvix;
using Quelvix.Testing;

static class QuelvixCheck
{
    static int Main()
    {
        Console.WriteLine((Environment.Is64BitProcess ? "64" : "32") + "-bit process on "
                          + Environment.OSVersion + ", runtime " + Environment.Version);
        try
        {
            using (var simulated = new SimulatedDevices())
            {
                SimulatedDevice first = simulated.Plug(), second = simulated.Plug();
                Expect(DeviceList.Refresh().SequenceEqual(new[] { 0, 1 }), "two devices listed as 0 and 1");

                var device = new Device(1);
                device.Write(3, new byte[] { 9, 1, 2, 3, 9 }, 1, 3, TimeSpan.FromSeconds(1));
                Expect(second.PipeData(3).SequenceEqual(new byte[] { 1, 2, 3 }), "a write reaches pipe 3");
                second.PutPipeData(4, 7, 8);
                Expect(device.Read(4, 16, TimeSpan.FromSeconds(1)).SequenceEqual(new byte[] { 7, 8 }), "a read of pipe 4");

                device.E2prom(0x5A, 0xA0, 0xBEEF);
                VendorBlock block = simulated.VendorBlocks().Last();
                Expect(block.Param == 0xA0 && block.Payload.SequenceEqual(new byte[] { 0, 0, 0, 0xEF, 0xBE, 0x5A }),
                       "E2prom's arguments in their places");
                second.SetReadAnswer(0xC3);
                Expect(device.VendorRead() == 0xC3, "the Read vendor request's answer");

                try
                {
                    device.Read(5, 16, TimeSpan.Zero);
                    Expect(false, "a read of an empty pipe without waiting fails");
                }
                catch (QuelvixException e)
                {
                    Expect(e.Function == "Multi_ReadData" && e.DeviceId == 1 && e.Pipe == 5, "the failure names the call");
                }
                using (new Device(0).Hold())
                    first.Unplug();
                Expect(simulated.Leftovers().Count == 0, "nothing left open: " + string.Join("; ", simulated.Leftovers()));
            }
            // Two copies of the library would be two device lists, and the
            // simulated devices would sit behind one of them only.
            string library = Environment.OSVersion.Platform == PlatformID.Win32NT ? "Quelvix.dll" : "libQuelvix.so";
            string[] copies = LoadedModules(library);
            Console.WriteLine(library + " modules in this process: " + copies.Length + " (" + string.Join(", ", copies) + ")");
            Expect(copies.Length == 1, "one " + library + " loaded");
            var ids = DeviceList.Refresh();
            Console.WriteLine("devices plugged in: " + (ids.Count == 0 ? "none" : string.Join(" ", ids)));
            Console.WriteLine("check passed");
            return 0;
        }
        catch (DllNotFoundException e)
        {
            Console.WriteLine("FAILED: a native DLL was not found (" + e.Message + "). Quelvix.dll and QuelvixTestkit.dll"
                              + " of this process's bitness belong beside the program, or in its x86\\ or x64\\ folder.");
        }
        catch (BadImageFormatException e)
        {
            Console.WriteLine("FAILED: a native DLL of the other bitness was found (" + e.Message + ").");
        }
        catch (Exception e)
        {
            Console.WriteLine("FAILED: " + e.Message);
        }
        return 1;
    }

    // The files of the modules of this process with this name.
    static string[] LoadedModules(string name)
    {
        using (Process process = Process.GetCurrentProcess())
            return process.Modules.Cast<ProcessModule>()
                          .Where(m => string.Equals(m.ModuleName, name, StringComparison.OrdinalIgnoreCase))
                          .Select(m => m.FileName).ToArray();
    }

    static void Expect(bool holds, string what)
    {
        if (!holds)
            throw new Exception(what);
        Console.WriteLine("ok: " + what);
    }
}

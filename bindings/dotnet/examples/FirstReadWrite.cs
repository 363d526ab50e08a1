// A first read and write with Quelvix.Net: list the devices, send bytes to
// pipe 1 of the first, read its answer, ask it for its one-byte status.
//   FirstReadWrite.exe              the devices that are plugged in
//   FirstReadWrite.exe --simulate   one simulated device (Quelvix.Net.Testing),
//                                   whose pipe 1 sends back what it receives
using System;
using System.Collections.Generic;
using Quelvix;
using Quelvix.Testing;

static class FirstReadWrite
{
    static int Main(string[] args)
    {
        bool simulate = args.Length == 1 && args[0] == "--simulate";
        using (SimulatedDevices simulated = simulate ? new SimulatedDevices() : null)
        {
            simulated?.Plug();
            return Run();
        }
    }

    static int Run()
    {
        IReadOnlyList<int> ids = DeviceList.Refresh();
        Console.WriteLine("devices: " + (ids.Count == 0 ? "none" : string.Join(" ", ids)));
        if (ids.Count == 0)
            return 3;

        var device = new Device(ids[0]);
        try
        {
            int written = device.Write(1, new byte[] { 0x51, 0x56, 0x58 }, TimeSpan.FromSeconds(1));
            byte[] answer = device.Read(1, 64, TimeSpan.FromSeconds(1));
            Console.WriteLine("wrote " + written + " bytes, read " + BitConverter.ToString(answer));
            Console.WriteLine("status byte: 0x" + device.VendorRead().ToString("X2"));
            return 0;
        }
        catch (QuelvixException e)
        {
            // e.Function, e.DeviceId and e.Pipe name the call that failed.
            Console.Error.WriteLine(e.Message);
            return 1;
        }
    }
}

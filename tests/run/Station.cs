// A station program as an application writes it, with Quelvix.Net alone
// (no Quelvix.Net.Testing): it lists the devices, reads each one's
// greeting (pipe 1), sends it a line (pipe 2) and reads that back, asks
// for its status byte and reads the start of a scan (pipe 3), printing
// what it got. Under `quelvix run` its output is the same recorded on
// simulated devices and replayed.
//   Station.exe [TAG]   TAG goes into the line sent
using System;
using System.Collections.Generic;
using System.Text;
using Quelvix;

static class Station
{
    static readonly TimeSpan Second = TimeSpan.FromSeconds(1);

    static int Main(string[] args)
    {
        string tag = args.Length > 0 ? args[0] : "one";
        IReadOnlyList<int> ids = DeviceList.Refresh();
        Console.WriteLine(ids.Count + " devices");
        if (ids.Count == 0)
            return 3;
        try
        {
            foreach (int id in ids)
                Drive(new Device(id), tag);
            return 0;
        }
        catch (QuelvixException e)
        {
            Console.WriteLine("failed: " + e.Message);
            return 1;
        }
    }

    static void Drive(Device device, string tag)
    {
        int id = device.Id;
        Console.Write("device " + id + " says: " + Encoding.ASCII.GetString(device.Read(1, 64, Second)));
        byte[] line = Encoding.ASCII.GetBytes(".NET station " + tag + " to device " + id + "\n");
        Console.WriteLine("device " + id + ": wrote " + device.Write(2, line, Second) + " of " + line.Length + " bytes");
        Console.Write("device " + id + ": back on pipe 2: " + Encoding.ASCII.GetString(device.Read(2, 64, Second)));
        Console.WriteLine("device " + id + ": status 0x" + device.VendorRead().ToString("x2"));
        Console.WriteLine("device " + id + ": scan " + BitConverter.ToString(device.Read(3, 16, Second)));
    }
}

// A short run on two simulated devices as an application makes it, for
// the record/replay round trips of RecordingTests and of the Windows run
// under Wine: the same calls, so that a recording of one replays the other.
using System;
using System.Text;
using Quelvix;

namespace Quelvix.Tests
{
    internal static class ShortRun
    {
        // What the application sees: the count listed, a read, a write of
        // `sent`, a vendor answer and whether a short read timed out.
        internal static string Of(string sent)
        {
            var ids = DeviceList.Refresh();
            byte[] read = new Device(ids[0]).Read(1, 64, TimeSpan.FromSeconds(1));
            int written = new Device(ids[1]).Write(2, Encoding.ASCII.GetBytes(sent), TimeSpan.FromSeconds(1));
            byte answer = new Device(ids[0]).VendorRead();
            bool timedOut = false;
            try { new Device(ids[1]).Read(3, 64, TimeSpan.FromMilliseconds(50)); }
            catch (QuelvixException) { timedOut = true; }
            return string.Join(" ", ids.Count, Encoding.ASCII.GetString(read), written, answer, timedOut);
        }
    }
}

// An application's tests on simulated devices, with NUnit: each test gets
// a fresh simulator and device list, and must leave nothing open. (The
// .NET tests of this tree run these too.)
using System;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

[TestFixture]
public class ScannerTests
{
    private SimulatedDevices sim;

    [SetUp] public void Start() { sim = new SimulatedDevices(); }
    [TearDown] public void Stop()
    {
        try { Assert.That(sim.Leftovers(), Is.Empty); }   // no handle, request or memory left
        finally { sim.Dispose(); }
    }

    [Test]
    public void AScanLineIsRead()
    {
        SimulatedDevice scanner = sim.Plug();
        scanner.PutPipeData(2, 0x10, 0x20);
        Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0 }));
        Assert.That(new Device(0).Read(2, 64, TimeSpan.FromMilliseconds(100)), Is.EqualTo(new byte[] { 0x10, 0x20 }));
    }

    [Test]
    public void AReadThatTimesOutThrows()
    {
        sim.Plug().ScriptPipe(2, Outcome.PendsUntilCancel());
        DeviceList.Refresh();
        Assert.Throws<QuelvixException>(() => new Device(0).Read(2, 64, TimeSpan.FromMilliseconds(100)));
    }
}

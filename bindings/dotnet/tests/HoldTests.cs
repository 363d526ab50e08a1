using System;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class HoldTests : WithSimulatedDevices
    {
        [Test]
        public void AHoldKeepsTheDeviceOpenUntilDisposed()
        {
            Plugged(1);
            IDisposable hold = new Device(0).Hold();
            Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(1));
            StringAssert.EndsWith(@"\0", Sim.Trace()[0].Name);
            hold.Dispose();
            hold.Dispose();
            Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(0));
            Assert.That(Calls("CloseHandle"), Has.Count.EqualTo(1), "a second Dispose closes nothing");
        }

        // A second open of a held id would lose the first handle for good.
        [Test]
        public void AHeldIdCannotBeHeldTwice()
        {
            Plugged(1);
            using (new Device(0).Hold())
            {
                Assert.Throws<InvalidOperationException>(() => new Device(0).Hold());
                Assert.That(Calls("CreateFileA"), Has.Count.EqualTo(1));
            }
            using (new Device(0).Hold())
                Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(1));
        }

        [Test]
        public void AHoldThatDoesNotOpenThrowsAndHoldsNothing()
        {
            Plugged(1)[0].RefuseOpens(Win32Error.SharingViolation, 1);
            var e = Assert.Throws<QuelvixException>(() => new Device(0).Hold());
            Assert.That(new object[] { e.Function, e.DeviceId, e.Pipe }, Is.EqualTo(new object[] { "Multi_OpenDev", 0, null }));
            using (new Device(0).Hold())
                Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(1));
        }

        // The simulated devices close what a test left held; a hold from
        // before then closes nothing later, not even a newer hold of its id.
        [Test]
        public void AnOldHoldDoesNotCloseANewHoldOfItsId()
        {
            Plugged(1);
            IDisposable old = new Device(0).Hold();
            Sim.Dispose();
            Sim = new SimulatedDevices();
            Plugged(1);
            using (new Device(0).Hold())
            {
                old.Dispose();
                Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(1));
            }
            Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(0));
        }
    }
}

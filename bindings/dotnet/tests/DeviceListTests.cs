using System;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class DeviceListTests : WithSimulatedDevices
    {
        [Test]
        public void NoDeviceGivesAnEmptyListNotAnError()
        {
            Assert.That(DeviceList.Refresh(), Is.Empty);
            Sim.Plug();
            Sim.FailClassDevs(Win32Error.NotEnoughMemory);
            Assert.That(DeviceList.Refresh(), Is.Empty);
        }

        [Test]
        public void ADeviceKeepsItsIdWhileOthersGo()
        {
            SimulatedDevice[] devices = Plugged(3);
            devices[1].Unplug();
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0, 2 }));
        }

        [Test]
        public void TheListIsTheCallersCopy()
        {
            Plugged(2);
            var first = DeviceList.Refresh();
            Sim.Plug();
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0, 1, 2 }));
            Assert.That(first, Is.EqualTo(new[] { 0, 1 }));
            Assert.Throws<NotSupportedException>(() => ((System.Collections.Generic.IList<int>)first).Add(9));
        }

        // The class reaches the library as the four words of its bytes: only
        // the devices of that very class are added, not those of a class one
        // bit away.
        [TestCase("6bdd1fc6-810f-11d0-bec7-08002be2092f")]
        [TestCase("00000001-0002-0003-0405-060708090a0b")]
        [TestCase("ffffffff-ffff-ffff-ffff-fffffffffffe")]
        public void SetClassChoosesTheDevicesOfThatClass(string guid)
        {
            var chosen = new Guid(guid);
            byte[] bytes = chosen.ToByteArray();
            bytes[15] ^= 1;
            var near = new Guid(bytes);
            Sim.Plug(interfaceClass: chosen);
            Sim.Plug(interfaceClass: near);
            Sim.Plug();
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0 }), "the default class");
            DeviceList.SetClass(chosen);
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0, 1 }),
                        "the listed device stays, and only the chosen class's is added");
        }
    }
}

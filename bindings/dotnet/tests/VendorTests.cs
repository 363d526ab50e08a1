using System;
using System.Linq;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class VendorTests : WithSimulatedDevices
    {
        [Test]
        public void ScanOrPrintSendsItsSixBytes()
        {
            Plugged(1);
            new Device(0).ScanOrPrint(0xFF, 0x2345);
            VendorBlock block = Sim.VendorBlocks().Single();
            Assert.That(new object[] { block.Code, block.Param, block.Length, block.Request },
                        Is.EqualTo(new object[] { ControlCode.VendorOut, 0u, 6u, 0x471u }));
            Assert.That(block.Payload, Is.EqualTo(new byte[] { 0, 0, 0, 0x45, 0x23, 0xFF }));
        }

        [Test]
        public void E2promSendsItsParameterAndSixBytes()
        {
            Plugged(1);
            new Device(0).E2prom(0x5A, 0xA0, 0xBEEF);
            VendorBlock block = Sim.VendorBlocks().Single();
            Assert.That(new object[] { block.Param, block.Request }, Is.EqualTo(new object[] { 0xA0u, 0x474u }));
            Assert.That(block.Payload, Is.EqualTo(new byte[] { 0, 0, 0, 0xEF, 0xBE, 0x5A }));
        }

        [Test]
        public void VendorReadGivesTheDevicesAnswer()
        {
            Plugged(2)[1].SetReadAnswer(0xC3);
            Assert.That(new Device(1).VendorRead(), Is.EqualTo(0xC3));
            Assert.That(new Device(0).VendorRead(), Is.EqualTo(0x5A));
            Assert.That(Sim.VendorBlocks().Select(b => b.Request), Is.EqualTo(new[] { 0x472u, 0x472u }));
            VendorBlock block = Sim.VendorBlocks()[0];
            Assert.That(new object[] { block.Code, block.Length, block.InputSize, block.OutputSize, block.BufferIsOutput },
                        Is.EqualTo(new object[] { ControlCode.VendorIn, 1u, 16u, 1u, true }));
        }

        [TestCase(2, 2u)]
        [TestCase(-1, 0xFFFFFFFFu)]
        public void FlushThrowsAwayWhatWaits(int pipe, uint param)
        {
            SimulatedDevice plugged = Plugged(1)[0];
            plugged.PutPipeData(pipe, new byte[300]);
            new Device(0).Flush(pipe);
            Assert.That(plugged.PipeData(pipe), Is.Empty);
            Assert.That(Sim.VendorBlocks().Single().Param, Is.EqualTo(param));
        }

        internal static readonly object[] Requests =
        {
            new object[] { "Multi_Vender_ScanOrPrint", ControlCode.VendorOut, (Action<Device>)(d => d.ScanOrPrint(1, 2)), null },
            new object[] { "Multi_Vender_E2prom", ControlCode.VendorOut, (Action<Device>)(d => d.E2prom(1, 2, 3)), null },
            new object[] { "Multi_Vender_Read", ControlCode.VendorIn, (Action<Device>)(d => d.VendorRead()), null },
            new object[] { "Multi_Vender_FlushBuffer", ControlCode.VendorIn, (Action<Device>)(d => d.Flush(3)), 3 },
        };

        [TestCaseSource(nameof(Requests))]
        public void AFailedRequestNamesTheCallAndTheDevice(string function, ControlCode code, Action<Device> request, int? pipe)
        {
            Plugged(2)[1].ScriptControl(code, Outcome.Fails(Win32Error.GenFailure));
            var e = Assert.Throws<QuelvixException>(() => request(new Device(1)));
            Assert.That(new object[] { e.Function, e.DeviceId, e.Pipe }, Is.EqualTo(new object[] { function, 1, pipe }));
            StringAssert.Contains("1000 ms", e.Message);
        }
    }
}

using System;
using System.IO;
using System.Linq;
using System.Threading;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class TransferTests : WithSimulatedDevices
    {
        private static readonly TimeSpan Second = TimeSpan.FromSeconds(1);

        [Test]
        public void AWriteSendsOnlyItsRange()
        {
            SimulatedDevice plugged = Plugged(1)[0];
            int written = new Device(0).Write(3, new byte[] { 9, 1, 2, 3, 9 }, 1, 3, Second);
            Assert.That(written, Is.EqualTo(3));
            Assert.That(plugged.PipeData(3), Is.EqualTo(new byte[] { 1, 2, 3 }));
        }

        [Test]
        public void AReadFillsOnlyItsRangeAndGivesTheCount()
        {
            SimulatedDevice plugged = Plugged(1)[0];
            plugged.PutPipeData(1, 1, 2, 3);
            byte[] buffer = Enumerable.Repeat((byte)0xEE, 8).ToArray();
            int got = new Device(0).Read(1, buffer, 2, 5, Second);
            Assert.That(got, Is.EqualTo(3));
            Assert.That(buffer, Is.EqualTo(new byte[] { 0xEE, 0xEE, 1, 2, 3, 0xEE, 0xEE, 0xEE }));
            Assert.That(Calls("ReadFile"), Is.EqualTo(new[] { "ReadFile 5" }), "the read asks for the range's count");
        }

        [Test]
        public void AReadOfACountGivesWhatArrivedAndLeavesTheRest()
        {
            SimulatedDevice plugged = Plugged(1)[0];
            plugged.PutPipeData(2, Enumerable.Range(1, 10).Select(i => (byte)i).ToArray());
            var device = new Device(0);
            Assert.That(device.Read(2, 4, Second), Is.EqualTo(new byte[] { 1, 2, 3, 4 }));
            Assert.That(device.Read(2, 64, Second), Is.EqualTo(new byte[] { 5, 6, 7, 8, 9, 10 }));
        }

        // Also at the end of a buffer, and of an empty one.
        [Test]
        public void EmptyTransfersAreZeroLengthRequests()
        {
            SimulatedDevice plugged = Plugged(1)[0];
            plugged.ScriptPipe(1, Outcome.Completes(0));
            plugged.ScriptPipe(1, Outcome.Completes(0));
            var device = new Device(0);
            Assert.That(device.Write(1, new byte[0], Second), Is.EqualTo(0));
            Assert.That(device.Read(1, new byte[4], 4, 0, Second), Is.EqualTo(0));
            Assert.That(Calls("WriteFile").Concat(Calls("ReadFile")), Is.EqualTo(new[] { "WriteFile 0", "ReadFile 0" }));
        }

        [TestCase(1, @"\PIPE01")]
        [TestCase(12, @"\PIPE12")]
        [TestCase(-1, @"\PIPE0-1")]
        public void ThePipeNumberPassesUnchanged(int pipe, string name)
        {
            Plugged(1)[0].PutPipeData(pipe, 7);
            Assert.That(new Device(0).Read(pipe, 1, Second), Is.EqualTo(new byte[] { 7 }));
            StringAssert.EndsWith(name, Sim.Trace().First(e => e.Function == "CreateFileA").Name);
        }

        // The checks of Stream.Read and Stream.Write, made before any call.
        internal static readonly object[] BadRanges =
        {
            new object[] { null, 0, 0, typeof(ArgumentNullException) },
            new object[] { new byte[8], -1, 1, typeof(ArgumentOutOfRangeException) },
            new object[] { new byte[8], 0, -1, typeof(ArgumentOutOfRangeException) },
            new object[] { new byte[8], 5, 4, typeof(ArgumentException) },
            new object[] { new byte[8], 9, 0, typeof(ArgumentException) },
            new object[] { new byte[8], int.MaxValue, 1, typeof(ArgumentException) },
        };

        [TestCaseSource(nameof(BadRanges))]
        public void ARangeOutsideTheBufferIsRefusedBeforeAnyCall(byte[] buffer, int offset, int count, Type error)
        {
            Plugged(1);
            var device = new Device(0);
            Assert.That(() => device.Read(1, buffer, offset, count, Second), Throws.TypeOf(error));
            Assert.That(() => device.Write(1, buffer, offset, count, Second), Throws.TypeOf(error));
            Assert.That(Sim.TraceLines(), Is.Empty);
        }

        [Test]
        public void AFailedReadNamesTheCallTheDeviceAndThePipe()
        {
            Plugged(1)[0].Unplug();
            var e = Assert.Throws<QuelvixException>(() => new Device(0).Read(4, 16, Second));
            Assert.That(e, Is.InstanceOf<IOException>());
            Assert.That(new object[] { e.Function, e.DeviceId, e.Pipe }, Is.EqualTo(new object[] { "Multi_ReadData", 0, 4 }));
            StringAssert.StartsWith("Multi_ReadData failed on device 0, pipe 4: ", e.Message);
        }

        [Test]
        public void AWriteTheDriverFailsThrowsAfterThePipeIsReset()
        {
            Plugged(1)[0].ScriptPipe(2, Outcome.Fails(Win32Error.GenFailure));
            var e = Assert.Throws<QuelvixException>(() => new Device(0).Write(2, new byte[] { 1 }, Second));
            Assert.That(new object[] { e.Function, e.DeviceId, e.Pipe }, Is.EqualTo(new object[] { "Multi_WriteData", 0, 2 }));
            Assert.That(Calls("DeviceIoControl"), Is.EqualTo(new[] { "DeviceIoControl 0x00220008" }));
        }

        [Test]
        public void AReadThatDoesNotCompleteInTimeThrows()
        {
            Plugged(1)[0].ScriptPipe(1, Outcome.PendsUntilCancel());
            var e = Assert.Throws<QuelvixException>(() => new Device(0).Read(1, 8, TimeSpan.FromMilliseconds(5)));
            Assert.That(e.Function, Is.EqualTo("Multi_ReadData"));
            Assert.That(Calls("CancelIo"), Has.Count.EqualTo(1));
        }

        // Another thread's stray SetEvent or CloseHandle on a reused handle
        // value, around a read that then times out: the read throws once its
        // request has ended, its late data left where the read no longer looks.
        internal static readonly Func<TimeSpan, byte[], Outcome>[] StrayCalls =
            { Outcome.SignalsEarly, Outcome.SignalsAtCancel, Outcome.LosesEvent };

        [TestCaseSource(nameof(StrayCalls))]
        public void AReadBesideAStrayCallThrowsOnceItsRequestHasEnded(Func<TimeSpan, byte[], Outcome> stray)
        {
            Plugged(1)[0].ScriptPipe(1, stray(TimeSpan.FromMilliseconds(20), new byte[] { 1, 2 }));
            var e = Assert.Throws<QuelvixException>(() => new Device(0).Read(1, 8, TimeSpan.FromMilliseconds(50)));
            Assert.That(e.Function, Is.EqualTo("Multi_ReadData"));
            Assert.That(Sim.Counts().InFlight, Is.EqualTo(0));
        }

        // Each platform call of a read failed in turn: the read throws
        // QuelvixException, or succeeds with the bytes where the library
        // gets past the failure; nothing is left open either way.
        [Test]
        public void EveryPlatformFailureOfAReadIsAQuelvixException()
        {
            SimulatedDevice plugged = Plugged(1)[0];
            var device = new Device(0);
            for (int nth = 1; nth < 50; nth++)
            {
                device.Flush(1);
                plugged.PutPipeData(1, 1, 2);
                Sim.FailNthCall(nth);
                try
                {
                    byte[] got = device.Read(1, 2, Second);
                    Assert.That(got, Is.EqualTo(new byte[] { 1, 2 }), "failing call " + nth);
                    if (!Sim.InjectedFailureHappened)
                        return;
                }
                catch (QuelvixException e)
                {
                    Assert.That(e.Function, Is.EqualTo("Multi_ReadData"));
                }
                finally
                {
                    Sim.FailNthCall(0);
                }
                Assert.That(Sim.Leftovers(), Is.Empty, "after failing call " + nth);
            }
            Assert.Fail("the read makes more calls than expected");
        }
    }
}

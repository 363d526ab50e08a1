// Recordings (docs/recording.md) from .NET: a run recorded on simulated
// devices and replayed gives the same results, a strict replay names the
// recorded line of the first write that differs and its disposal throws it
// (also for a test that never asks), a malformed recording is refused with
// its line, and one that cannot be written says why. The verdicts of each
// comparison are the shared cases of ReplayVerdictTests.
using System;
using System.IO;
using System.Linq;
using System.Text;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class RecordingTests
    {
        private string file;

        [SetUp]
        public void NameTheFile() => file = Path.Combine(Path.GetTempPath(), "quelvix-net-" + Guid.NewGuid() + ".qvrec");

        [TearDown]
        public void RemoveTheFile() => File.Delete(file);

        private string Record()
        {
            using (var sim = new SimulatedDevices())
            {
                SimulatedDevice first = sim.Plug(), second = sim.Plug();
                first.PutPipeData(1, Encoding.ASCII.GetBytes("greetings"));
                first.SetReadAnswer(0x42);
                second.ScriptPipe(3, Outcome.PendsUntilCancel());
                string seen;
                using (new Recording(file))
                    seen = ShortRun.Of("hello");
                Assert.That(sim.Leftovers(), Is.Empty);
                return seen;
            }
        }

        [Test]
        public void AReplayGivesWhatTheRecordingGot()
        {
            string recorded = Record();
            Assert.That(recorded, Is.EqualTo("2 greetings 5 66 True"));
            using (var replay = SimulatedDevices.Replay(file))
            {
                Assert.That(ShortRun.Of("hello"), Is.EqualTo(recorded));
                Assert.That(replay.Leftovers(), Is.Empty);
            }
        }

        [Test]
        public void AStrictReplayNamesTheLineOfTheFirstWriteThatDiffers()
        {
            Record();
            int line = File.ReadAllLines(file).ToList().FindIndex(l => l.Contains("\"event\":\"write\"")) + 1;
            string difference = file + ":" + line
                + ": recorded a write of 5 bytes 68656c6c6f on device 1 pipe 2, came a write of 5 bytes 68656c6c70";
            var replay = SimulatedDevices.Replay(file);
            ShortRun.Of("hellp");
            Assert.That(replay.Leftovers(), Is.EqualTo(new[] { difference }));
            Assert.That(replay.ReplayDifferences(), Is.EqualTo(new[] { difference }));
            var differs = Assert.Throws<ReplayDifferenceException>(() => replay.Dispose());
            Assert.That(differs.Message, Is.EqualTo("The replay differs from the recording: " + difference));
            Assert.That(differs.Differences, Is.EqualTo(new[] { difference }));
            using (new SimulatedDevices()) { }  // the disposal released everything all the same
        }

        [Test]
        public void ATestThatNeverAsksForTheLeftoversFailsAllTheSame()
        {
            Record();
            var differs = Assert.Throws<ReplayDifferenceException>(() =>
            {
                using (SimulatedDevices.Replay(file))
                    ShortRun.Of("jello");
            });
            Assert.That(differs.Message, Does.StartWith("The replay differs from the recording: " + file + ":"));
            Assert.That(differs.Message, Does.EndWith("came a write of 5 bytes 6a656c6c6f"));
            using (SimulatedDevices.Replay(file, strict: false))
                ShortRun.Of("jello");  // loose: nothing to throw
        }

        [Test]
        public void AMatchOutsideTheComparisonsIsRefused()
        {
            Record();
            Assert.Throws<ArgumentOutOfRangeException>(() => SimulatedDevices.Replay(file, (ReplayMatch)0x100).Dispose());
            Assert.Throws<ArgumentOutOfRangeException>(() => SimulatedDevices.Replay(file, ReplayMatch.WriteBytes | (ReplayMatch)1).Dispose());
            using (new SimulatedDevices()) { }  // nothing was left in use
        }

        [Test]
        public void ALooseReplayFeedsTheReadsWhateverIsSent()
        {
            string recorded = Record();
            using (var replay = SimulatedDevices.Replay(file, strict: false))
            {
                Assert.That(ShortRun.Of("jello"), Is.EqualTo(recorded));
                Assert.That(replay.Leftovers(), Is.Empty);
            }
        }

        [Test]
        public void AMalformedRecordingIsRefusedWithItsLine()
        {
            File.WriteAllText(file, "{\"quelvix_recording\":2}\n");
            var refused = Assert.Throws<InvalidDataException>(() => SimulatedDevices.Replay(file).Dispose());
            Assert.That(refused.Message, Does.Contain(file + ":1: format version 2 is unknown"));
            Assert.Throws<InvalidDataException>(() => SimulatedDevices.CheckRecording(file));
            Assert.Throws<IOException>(() => SimulatedDevices.Replay(file + ".none").Dispose());
            using (new SimulatedDevices()) { }  // the failed replay left nothing in use
        }

        // One device's greeting, read once.
        private static string OneRun() =>
            Encoding.ASCII.GetString(new Device(DeviceList.Refresh()[0]).Read(1, 64, TimeSpan.FromSeconds(1)));

        [Test]
        public void ANewRecordingNeverReplacesAFile()
        {
            File.WriteAllText(file, "kept\n");
            using (new SimulatedDevices())
            {
                Assert.Throws<IOException>(() => new Recording(file, RecordMode.New));
                Assert.Throws<InvalidDataException>(() => new Recording(file, RecordMode.Append));
                Assert.Throws<ArgumentOutOfRangeException>(() => new Recording(file, (RecordMode)7));
            }
            Assert.That(File.ReadAllText(file), Is.EqualTo("kept\n"));
            File.Delete(file);
            using (var sim = new SimulatedDevices())
            {
                sim.Plug().PutPipeData(1, Encoding.ASCII.GetBytes("made"));
                using (new Recording(file, RecordMode.New))
                    Assert.That(OneRun(), Is.EqualTo("made"));
            }
            using (SimulatedDevices.Replay(file))
                Assert.That(OneRun(), Is.EqualTo("made"));
        }

        [Test]
        public void AnAppendedRunReplaysStrictlyAfterTheFirst()
        {
            using (var sim = new SimulatedDevices())
            {
                SimulatedDevice device = sim.Plug();
                foreach (string greeting in new[] { "first", "second" })
                {
                    device.PutPipeData(1, Encoding.ASCII.GetBytes(greeting));
                    using (new Recording(file, RecordMode.Append))
                        Assert.That(OneRun(), Is.EqualTo(greeting));
                }
            }
            Assert.That(File.ReadAllLines(file).Count(l => l.Contains("\"quelvix_recording\"")), Is.EqualTo(1));
            using (var replay = SimulatedDevices.Replay(file))
            {
                Assert.That(OneRun() + " " + OneRun(), Is.EqualTo("first second"));
                Assert.That(replay.Leftovers(), Is.Empty);
            }
        }

        [Test]
        public void ARedactedRecordingNeverHoldsWhatTheRulesTake()
        {
            using (var sim = new SimulatedDevices())
            {
                sim.Plug().PutPipeData(1, Encoding.ASCII.GetBytes("secret"));
                Assert.Throws<ArgumentException>(() => new Recording(file, RecordMode.Replace, redact: "serial"));
                Assert.That(File.Exists(file), Is.False);
                using (new Recording(file, RecordMode.Replace, redact: "serials,pipe:1"))
                    Assert.That(OneRun(), Is.EqualTo("secret"));
            }
            string text = File.ReadAllText(file);
            Assert.That(text, Does.Contain("#serial1#"));
            Assert.That(text, Does.Not.Contain("736563726574"));  // "secret"
            using (SimulatedDevices.Replay(file))
                Assert.That(OneRun(), Is.EqualTo("\0\0\0\0\0\0"));
        }

        [Test]
        public void ARecordingThatCannotBeWrittenSaysWhyAtItsEnd()
        {
            if (!File.Exists("/dev/full"))
                Assert.Ignore("no /dev/full here");
            using (var sim = new SimulatedDevices())
            {
                sim.Plug().PutPipeData(1, 1, 2, 3);
                var recording = new Recording("/dev/full");
                Assert.That(new Device(DeviceList.Refresh()[0]).Read(1, 64, TimeSpan.FromSeconds(1)),
                            Is.EqualTo(new byte[] { 1, 2, 3 }));  // the call itself is not affected
                var stopped = Assert.Throws<IOException>(() => recording.Dispose());
                Assert.That(stopped.Message, Does.Contain("No space left on device"));
            }
        }
    }
}

// The verdicts of a replay as every binding gives them: each case of
// bindings/shared/replay_verdicts.txt, on the recording that file
// describes, ended by the replay's disposal without asking for leftovers.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class ReplayVerdictTests
    {
        public sealed class Case
        {
            internal int Line;
            internal ReplayMatch Match;
            internal int Read;
            internal int[] Vendor;   // empty: the Read request; V8 and V16: ScanOrPrint; null: none
            internal byte[] Write;   // null: no write
            internal string Differs; // the text the difference holds; null: the replay passes
            public override string ToString() => "line " + Line;
        }

        private static readonly Dictionary<string, ReplayMatch> Names = new Dictionary<string, ReplayMatch>
        {
            { "strict", ReplayMatch.All }, { "loose", ReplayMatch.None },
            { "write_bytes", ReplayMatch.WriteBytes }, { "write_length", ReplayMatch.WriteLength },
            { "vendor_fields", ReplayMatch.VendorFields }, { "read_length", ReplayMatch.ReadLength },
        };

        // build.sh names the source folder.
        public static IEnumerable<TestCaseData> Cases()
        {
            string source = Programs.Setting("QUELVIX_SOURCE");
            if (string.IsNullOrEmpty(source))
            {
                yield return new TestCaseData(null).SetName("QUELVIX_SOURCE is not set");
                yield break;
            }
            string path = Path.Combine(source, "bindings", "shared", "replay_verdicts.txt");
            string[] lines = File.ReadAllLines(path);
            for (int i = 0; i < lines.Length; i++)
            {
                string text = lines[i];
                int comment = text.IndexOf('#');
                if (comment >= 0)
                    text = text.Substring(0, comment);
                if (text.Trim().Length == 0)
                    continue;
                string[] parts = text.Split(new[] { " | " }, StringSplitOptions.None).Select(p => p.Trim()).ToArray();
                if (parts.Length != 5)
                    throw new FormatException(path + ":" + (i + 1) + ": not MATCH | READ | VENDOR | WRITE | VERDICT");
                var one = new Case
                {
                    Line = i + 1,
                    Match = parts[0].Split('+').Aggregate(ReplayMatch.None, (all, name) => all | Names[name]),
                    Read = int.Parse(parts[1]),
                    Vendor = parts[2] == "-" ? null : parts[2].Split(' ').Skip(1).Select(int.Parse).ToArray(),
                    Write = parts[3] == "-" ? null : Encoding.ASCII.GetBytes(parts[3]),
                    Differs = parts[4].StartsWith("differs: ", StringComparison.Ordinal) ? parts[4].Substring(9) : null,
                };
                if (one.Differs == null && parts[4] != "passes")
                    throw new FormatException(path + ":" + (i + 1) + ": the verdict is 'passes' or 'differs: TEXT'");
                yield return new TestCaseData(one).SetName("replay_verdicts.txt line " + one.Line);
            }
        }

        private string file;

        // The recording of replay_verdicts.txt: a read of up to 64 bytes from
        // pipe 1, which gets "greetings", the Read vendor request, which gets
        // 0x42, then "hello" written to pipe 2.
        [OneTimeSetUp]
        public void Record()
        {
            file = Path.Combine(Path.GetTempPath(), "quelvix-net-verdicts-" + Guid.NewGuid() + ".qvrec");
            using (var sim = new SimulatedDevices())
            {
                SimulatedDevice plugged = sim.Plug();
                plugged.PutPipeData(1, Encoding.ASCII.GetBytes("greetings"));
                plugged.SetReadAnswer(0x42);
                using (new Recording(file))
                {
                    var device = new Device(DeviceList.Refresh()[0]);
                    Assert.That(device.Read(1, 64, TimeSpan.FromSeconds(1)), Is.EqualTo(Encoding.ASCII.GetBytes("greetings")));
                    Assert.That(device.VendorRead(), Is.EqualTo(0x42));
                    Assert.That(device.Write(2, Encoding.ASCII.GetBytes("hello"), TimeSpan.FromSeconds(1)), Is.EqualTo(5));
                }
            }
        }

        [OneTimeTearDown]
        public void RemoveTheFile() => File.Delete(file);

        [TestCaseSource(nameof(Cases))]
        public void TheReplayGivesTheVerdictOfTheSharedCase(Case one)
        {
            if (one == null)
                Assert.Ignore("QUELVIX_SOURCE is not set: bindings/dotnet/build.sh runs these tests");
            TestDelegate run = () =>
            {
                using (SimulatedDevices.Replay(file, one.Match))
                {
                    var device = new Device(DeviceList.Refresh()[0]);
                    device.Read(1, one.Read, TimeSpan.FromSeconds(1));
                    if (one.Vendor != null && one.Vendor.Length == 0)
                        device.VendorRead();
                    else if (one.Vendor != null)
                        device.ScanOrPrint((byte)one.Vendor[0], (ushort)one.Vendor[1]);
                    if (one.Write != null)
                        device.Write(2, one.Write, TimeSpan.FromSeconds(1));
                }
            };
            if (one.Differs == null)
            {
                run();
                return;
            }
            var differs = Assert.Throws<ReplayDifferenceException>(run);
            Assert.That(differs.Message, Does.StartWith("The replay differs from the recording: "));
            Assert.That(differs.Message, Does.Contain(one.Differs));
        }
    }
}

using NUnit.Framework;

namespace Quelvix.Tests
{
    // The programs of docs/dotnet.md, run from another folder than their
    // own: .NET finds libQuelvix.so beside the program, Mono by the dllmap.
    [TestFixture]
    public class ExampleTests
    {
        [Test]
        public void FirstReadWriteOnASimulatedDevice()
        {
            var run = Programs.Example("FirstReadWrite", "net10.0", "--simulate");
            Assert.That(run.Output, Is.EqualTo("devices: 0\nwrote 3 bytes, read 51-56-58\nstatus byte: 0x5A\n"));
            Assert.That(run.ExitCode, Is.EqualTo(0));
        }

        [Test]
        public void FirstReadWriteWithoutDevices()
        {
            var run = Programs.Example("FirstReadWrite", "net10.0");
            Assert.That(run.Output, Is.EqualTo("devices: none\n"));
            Assert.That(run.ExitCode, Is.EqualTo(3));
        }

        // The check program with the assemblies of each framework of the
        // package beside it: netstandard2.0 on .NET, net45 on Mono (the
        // runtime here nearest to the .NET Framework).
        [TestCase("net10.0")]
        [TestCase("net45")]
        public void TheCheckProgramPasses(string framework)
        {
            var run = Programs.Example("QuelvixCheck", framework);
            StringAssert.Contains("\nlibQuelvix.so modules in this process: 1 (", run.Output);
            StringAssert.EndsWith("devices plugged in: none\ncheck passed\n", run.Output);
            StringAssert.DoesNotContain("FAILED", run.Output);
            Assert.That(run.ExitCode, Is.EqualTo(0), run.Output);
        }
    }
}

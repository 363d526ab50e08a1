using NUnit.Framework;

namespace Quelvix.Tests
{
    // The programs of docs/dotnet.md, run from another folder than their
    // own: the dllmap finds libquelvix.so beside the assemblies.
    [TestFixture]
    public class ExampleTests
    {
        [Test]
        public void FirstReadWriteOnASimulatedDevice()
        {
            var run = Programs.Example("FirstReadWrite.exe", "--simulate");
            Assert.That(run.Output, Is.EqualTo("devices: 0\nwrote 3 bytes, read 51-56-58\nstatus byte: 0x5A\n"));
            Assert.That(run.ExitCode, Is.EqualTo(0));
        }

        [Test]
        public void FirstReadWriteWithoutDevices()
        {
            var run = Programs.Example("FirstReadWrite.exe");
            Assert.That(run.Output, Is.EqualTo("devices: none\n"));
            Assert.That(run.ExitCode, Is.EqualTo(3));
        }

        // The check program with the assemblies of each framework of the
        // package beside it: Mono runs the netstandard2.0 ones as .NET does.
        [TestCase("QuelvixCheck.exe")]
        [TestCase("netstandard2.0/QuelvixCheck.exe")]
        public void TheCheckProgramPasses(string program)
        {
            var run = Programs.Example(program);
            StringAssert.Contains("\nlibQuelvix.so modules in this process: 1 (", run.Output);
            StringAssert.EndsWith("devices plugged in: none\ncheck passed\n", run.Output);
            StringAssert.DoesNotContain("FAILED", run.Output);
            Assert.That(run.ExitCode, Is.EqualTo(0), run.Output);
        }
    }
}

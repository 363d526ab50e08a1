// The fixture of the tests: simulated devices for each test, and nothing
// left open by the library at its end.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    public abstract class WithSimulatedDevices
    {
        protected SimulatedDevices Sim;

        [SetUp]
        public void StartSimulator()
        {
            Sim = new SimulatedDevices();
        }

        [TearDown]
        public void CheckNothingLeft()
        {
            try
            {
                if (TestContext.CurrentContext.Result.Outcome.Status == NUnit.Framework.Interfaces.TestStatus.Passed)
                    Assert.That(Sim.Leftovers(), Is.Empty, "the library left something open");
            }
            finally
            {
                Sim.Dispose();
            }
        }

        // Plugs `count` devices and lists them; ids 0 to count-1.
        protected SimulatedDevice[] Plugged(int count)
        {
            var devices = Enumerable.Range(0, count).Select(_ => Sim.Plug()).ToArray();
            Assert.That(DeviceList.Refresh(), Is.EqualTo(Enumerable.Range(0, count)));
            Sim.ClearTrace();
            return devices;
        }

        protected List<string> Calls(string function) =>
            Sim.TraceLines().Where(line => line == function || line.StartsWith(function + " ")).ToList();

        // Waits until `condition` holds, for conditions that another thread
        // makes true; a bound keeps a broken build from hanging the run.
        protected static void Until(Func<bool> condition, string what)
        {
            var deadline = DateTime.UtcNow + TimeSpan.FromSeconds(30);
            while (!condition())
            {
                if (DateTime.UtcNow > deadline)
                    Assert.Fail("never happened: " + what);
                Thread.Yield();
            }
        }
    }
}

// The thread contract of docs/threads.md as the scenarios of
// bindings/shared/thread_scenarios.txt, which every binding's suite runs:
// one test case each, named by its title.
using System;
using System.Collections.Generic;
using NUnit.Framework;

namespace Quelvix.Tests
{
    [TestFixture]
    public class ThreadScenarioTests : WithSimulatedDevices
    {
        // build.sh names the file.
        public static IEnumerable<TestCaseData> Scenarios()
        {
            string path = Programs.Setting("QUELVIX_THREAD_SCENARIOS");
            if (string.IsNullOrEmpty(path))
            {
                yield return new TestCaseData(null).SetName("QUELVIX_THREAD_SCENARIOS is not set");
                yield break;
            }
            foreach (Scenario scenario in ThreadScenarios.Read(path))
                yield return new TestCaseData(scenario).SetName(scenario.Title);
        }

        [TestCaseSource(nameof(Scenarios))]
        public void RunsAsTheFileSays(Scenario scenario)
        {
            if (scenario == null)
                Assert.Ignore("QUELVIX_THREAD_SCENARIOS is not set: bindings/dotnet/build.sh runs these tests");
            new ScenarioRun(Sim).Run(scenario);
        }

        // A step the interpreter does not know fails the scenario with its
        // line, rather than passing unread; the calls it started still end.
        [TestCase("A: read d0 p1 4 timeout 5\nA finishes within 5", 4)]
        [TestCase("A: read d0 p1 4 sometimes\n", 3)]
        [TestCase("A: frobnicate d0\n", 3)]
        [TestCase("put d0 p1\n", 3)]
        [TestCase("A: read d0 p1 4 no-limit\npending 1\nB: refresh\nB blocked Multi_ReadData d0 p1 within 5 s", 6)]
        public void AnUnknownStepFailsWithItsLine(string steps, int line)
        {
            List<Scenario> scenarios = ThreadScenarios.Parse("scenario: a test\ndevices 1\n" + steps, "inline");
            var e = Assert.Throws<AssertionException>(() => new ScenarioRun(Sim).Run(scenarios[0]));
            StringAssert.StartsWith("line " + line + " (", e.Message);
            StringAssert.Contains("not a step of the grammar", e.Message);
        }

        [Test]
        public void AStepBeforeTheFirstScenarioIsNotOfTheGrammar()
        {
            var e = Assert.Throws<FormatException>(() => ThreadScenarios.Parse("# a comment\n\ndevices 1\n", "inline"));
            StringAssert.StartsWith("inline:3: ", e.Message);
        }
    }
}

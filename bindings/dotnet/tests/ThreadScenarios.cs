// The scenarios of bindings/shared/thread_scenarios.txt, read into their
// titles and steps; the grammar of a step is at the top of that file, and
// ScenarioRun carries it out.
using System;
using System.Collections.Generic;
using System.IO;

namespace Quelvix.Tests
{
    public sealed class Scenario
    {
        internal readonly string Title;
        internal readonly List<Step> Steps = new List<Step>();
        internal Scenario(string title) { Title = title; }
        public override string ToString() => Title;
    }

    // One step and the line of the file it is on.
    internal struct Step
    {
        internal readonly int Line;
        internal readonly string Text;
        internal Step(int line, string text) { Line = line; Text = text; }
    }

    internal static class ThreadScenarios
    {
        internal static List<Scenario> Read(string path) => Parse(File.ReadAllText(path), Path.GetFileName(path));

        // A scenario is "scenario: TITLE" and the steps up to the next one;
        // blank lines and everything from a "#" on are not steps.
        internal static List<Scenario> Parse(string text, string source)
        {
            var scenarios = new List<Scenario>();
            string[] lines = text.Split('\n');
            for (int i = 0; i < lines.Length; i++)
            {
                string line = lines[i];
                int comment = line.IndexOf('#');
                if (comment >= 0)
                    line = line.Substring(0, comment);
                line = line.Trim();
                if (line.Length == 0)
                    continue;
                if (line.StartsWith("scenario:", StringComparison.Ordinal))
                    scenarios.Add(new Scenario(line.Substring("scenario:".Length).Trim()));
                else if (scenarios.Count == 0)
                    throw new FormatException(source + ":" + (i + 1) + ": a step before the first scenario: " + line);
                else
                    scenarios[scenarios.Count - 1].Steps.Add(new Step(i + 1, line));
            }
            return scenarios;
        }
    }
}

// Runs the examples and the build's other programs as a user would.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;
using NUnit.Framework;

namespace Quelvix.Tests
{
    internal static class Programs
    {
        // The folder of the assemblies under test.
        internal static string Bin => Path.GetDirectoryName(typeof(Programs).Assembly.Location);

        // A fact of the build: the variable of that name in the environment,
        // else what the test project recorded from the tree (null for none).
        internal static string Setting(string name)
        {
            string value = Environment.GetEnvironmentVariable(name);
            if (!string.IsNullOrEmpty(value))
                return value;
            return typeof(Programs).Assembly.GetCustomAttributes<AssemblyMetadataAttribute>()
                                   .FirstOrDefault(a => a.Key == name)?.Value;
        }

        // The output folder of a project of the build (an example, an
        // assembly) for a framework.
        internal static string ProjectOutput(string project, string framework) =>
            Path.Combine(Setting("QUELVIX_DOTNET_PROGRAMS"), project, Setting("QUELVIX_CONFIGURATION"), framework);

        internal struct Run
        {
            internal int ExitCode;
            internal string Output;
        }

        // Runs a program to its end (standard output and error together)
        // and fails the test when it does not end within the bound.
        // Each of `environment` is NAME=VALUE, added to this process's own.
        internal static Run Start(string program, string arguments, string directory = null, params string[] environment)
        {
            var info = new ProcessStartInfo(program, arguments)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                WorkingDirectory = directory ?? Bin,
            };
            foreach (string pair in environment)
                info.Environment[pair.Substring(0, pair.IndexOf('='))] = pair.Substring(pair.IndexOf('=') + 1);
            using (var process = Process.Start(info))
            {
                var error = process.StandardError.ReadToEndAsync();
                string output = process.StandardOutput.ReadToEnd();
                if (!process.WaitForExit(300000))
                {
                    process.Kill();
                    Assert.Fail(program + " " + arguments + " did not end");
                }
                return new Run { ExitCode = process.ExitCode, Output = output + error.Result };
            }
        }

        // An example on the SDK's runtime (net10.0), or its .NET Framework
        // build under Mono (net45), run from another folder than its own.
        internal static Run Example(string project, string framework, string arguments = "") =>
            framework == "net45"
                ? Start("mono", "\"" + Path.Combine(ProjectOutput(project, framework), project + ".exe") + "\" " + arguments, Path.GetTempPath())
                : Start("dotnet", "\"" + Path.Combine(ProjectOutput(project, framework), project + ".dll") + "\" " + arguments, Path.GetTempPath());
    }
}

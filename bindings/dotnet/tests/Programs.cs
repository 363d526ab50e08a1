// Runs the examples and the build's other programs as a user would.
using System;
using System.Diagnostics;
using System.IO;
using NUnit.Framework;

namespace Quelvix.Tests
{
    internal static class Programs
    {
        // The folder of the assemblies under test, where the examples are.
        internal static string Bin => Path.GetDirectoryName(typeof(Programs).Assembly.Location);

        internal struct Run
        {
            internal int ExitCode;
            internal string Output;
        }

        // Runs a program to its end (standard output and error together)
        // and fails the test when it does not end within the bound.
        internal static Run Start(string program, string arguments, string directory = null)
        {
            var info = new ProcessStartInfo(program, arguments)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                WorkingDirectory = directory ?? Bin,
            };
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

        // A .NET program of the build, under the runtime that runs the tests.
        internal static Run Example(string exe, string arguments = "") =>
            Start("mono", "\"" + Path.Combine(Bin, exe) + "\" " + arguments, Path.GetTempPath());
    }
}

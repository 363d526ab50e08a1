// What lands beside a program that uses the packages, and which native
// library its process loads, for each kind of project: the package read as
// NuGet resolves it (its documented asset rules, applied here to the
// nupkg), with the package's own .targets evaluated by xbuild for the
// project's properties: a model of the rules, for every kind of project at
// once; a project of each kind on Windows shows the same with QuelvixCheck
// (docs/dotnet.md).
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using NUnit.Framework;
using static Quelvix.Tests.PackageFiles;

namespace Quelvix.Tests
{
    [TestFixture]
    public class AssetResolutionTests
    {
        // A project: its framework, runtime identifier (none: ""), how it
        // takes packages, its platform target, and the system it builds on.
        public struct Project
        {
            public string Framework, Rid, Style, PlatformTarget, OS;
            public override string ToString() => Framework + "/" + (Rid == "" ? "no RID" : Rid) + "/" + Style + "/" + PlatformTarget;
        }

        // NuGet's runtime identifier graph, as far as these projects need it.
        private static readonly Dictionary<string, string[]> RidChain = new Dictionary<string, string[]>
        {
            { "win-x64", new[] { "win-x64", "win", "any" } },
            { "win-x86", new[] { "win-x86", "win", "any" } },
            { "linux-x64", new[] { "linux-x64", "linux", "unix", "any" } },
        };

        // The lib/ folder NuGet takes for a framework: the nearest of its own
        // family at or below its version, else the highest .NET Standard it
        // implements; net45 for net8.0 only by AssetTargetFallback, with
        // warning NU1701, which is not taken here.
        private static string LibFolder(string package, string framework)
        {
            var folders = Directory.GetDirectories(Path.Combine(package, "lib")).Select(Path.GetFileName).ToList();
            string[] order = framework == "net8.0"
                ? new[] { "net8.0", "net6.0", "net5.0", "netcoreapp3.1", "netstandard2.1", "netstandard2.0", "netstandard1.6" }
                : new[] { "net472", "net471", "net47", "net462", "net461", "net46", "net452", "net451", "net45", "netstandard2.0" };
            string found = order.FirstOrDefault(folders.Contains);
            Assert.That(found, Is.Not.Null, framework + " finds no compatible lib/ folder among " + string.Join(" ", folders) + " (NU1701)");
            return found;
        }

        // The files of one package beside the program, each as "place=source"
        // (the source relative to the package).
        private static List<string> Resolve(string id, Project project)
        {
            string package = Unpacked(id);
            var files = new List<string>();
            string lib = "lib/" + LibFolder(package, project.Framework) + "/";
            files.Add(id + ".dll=" + lib + id + ".dll");
            if (project.Style == "packages.config")
            {
                // A HintPath reference: MSBuild copies the assembly's related files.
                files.Add(id + ".xml=" + lib + id + ".xml");
                files.Add(id + ".dll.config=" + lib + id + ".dll.config");
            }
            else if (project.Rid != "")
            {
                // runtimes/<rid>/native/ of the nearest runtime identifier, beside the program.
                string rid = RidChain[project.Rid].FirstOrDefault(r => Directory.Exists(Path.Combine(package, "runtimes", r, "native")));
                if (rid != null)
                    files.AddRange(Directory.GetFiles(Path.Combine(package, "runtimes", rid, "native"))
                                            .Select(f => Path.GetFileName(f) + "=runtimes/" + rid + "/native/" + Path.GetFileName(f)));
            }
            else if (project.Framework == "net8.0")
            {
                // No runtime identifier: every runtimes/ folder as it is; the
                // host takes the one of the process's from the deps.json.
                files.AddRange(Directory.GetFiles(Path.Combine(package, "runtimes"), "*", SearchOption.AllDirectories)
                                        .Select(f => f.Substring(package.Length + 1).Replace('\\', '/'))
                                        .Select(f => f + "=" + f));
            }
            files.AddRange(TargetsCopies(id, package, project));
            return files;
        }

        // The files the package's .targets copies: NuGet imports
        // build/<id>.targets into every project, of either style.
        private static IEnumerable<string> TargetsCopies(string id, string package, Project project)
        {
            string folder = Path.Combine(Scratch, "evaluate");
            Directory.CreateDirectory(folder);
            string file = Path.Combine(folder, "list.proj");
            File.WriteAllText(file, "<Project ToolsVersion=\"4.0\" DefaultTargets=\"List\" xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n"
                + "  <Import Project=\"" + Path.Combine(package, "build", id + ".targets") + "\" />\n"
                + "  <Target Name=\"List\"><Message Importance=\"high\" Text=\"copies: %(None.Link)=%(None.FullPath)\" Condition=\"'@(None)' != ''\" /></Target>\n"
                + "</Project>\n");
            string properties = "/p:TargetFrameworkIdentifier=" + (project.Framework == "net8.0" ? ".NETCoreApp" : ".NETFramework")
                + " /p:PlatformTarget=" + project.PlatformTarget + " /p:OS=" + project.OS
                + (project.Rid != "" ? " /p:RuntimeIdentifier=" + project.Rid : "")
                + (project.Style == "PackageReference" ? " /p:NuGetProjectStyle=PackageReference" : "");
            var run = Programs.Start("xbuild", "/nologo /verbosity:minimal " + properties + " \"" + file + "\"", folder);
            Assert.That(run.ExitCode, Is.EqualTo(0), run.Output);
            string root = Path.GetFullPath(package) + Path.DirectorySeparatorChar;
            return Regex.Matches(run.Output, "copies: (.*)").Cast<Match>()
                         .Select(m => m.Groups[1].Value.Trim().Split('='))
                         .Select(c => c[0].Replace('\\', '/') + "=" + Path.GetFullPath(c[1]).Substring(root.Length).Replace('\\', '/'));
        }

        // The native library a process of this machine loads: .NET takes
        // the runtime identifier's folder (flattened beside the program, or
        // runtimes/<rid>/native/ from the deps.json); the .NET Framework and
        // Mono take the file beside the program, else Quelvix.Net loads the
        // one in the subfolder of the process's bitness.
        private static string Loaded(Project project, string machine, string native)
        {
            if (project.Framework == "net8.0")
                return project.Rid != "" ? native : "runtimes/" + machine + "/native/" + native;
            return machine.StartsWith("linux") ? native : project.PlatformTarget == "AnyCPU" ? machine.Substring(4) + "/" + native : native;
        }

        private static Project P(string framework, string rid, string style, string platformTarget, string os = "Windows_NT") =>
            new Project { Framework = framework, Rid = rid, Style = style, PlatformTarget = platformTarget, OS = os };

        // Each row: the project, the machines its process can be, and the
        // files of Quelvix.Net beside the program (ID stands for the
        // package's assembly, DLL and SO for its Windows and Linux library).
        private static IEnumerable<TestCaseData> Rows()
        {
            var rows = new[]
            {
                new object[] { P("net8.0", "win-x64", "PackageReference", "AnyCPU"), "win-x64",
                               "ID.dll=lib/netstandard2.0/ID.dll DLL=runtimes/win-x64/native/DLL" },
                new object[] { P("net8.0", "", "PackageReference", "AnyCPU"), "win-x86 win-x64 linux-x64",
                               "ID.dll=lib/netstandard2.0/ID.dll runtimes/win-x86/native/DLL=runtimes/win-x86/native/DLL "
                               + "runtimes/win-x64/native/DLL=runtimes/win-x64/native/DLL runtimes/linux-x64/native/SO=runtimes/linux-x64/native/SO" },
                new object[] { P("net8.0", "linux-x64", "PackageReference", "AnyCPU", "Unix"), "linux-x64",
                               "ID.dll=lib/netstandard2.0/ID.dll SO=runtimes/linux-x64/native/SO" },
                new object[] { P("net472", "", "packages.config", "x86"), "win-x86",
                               "ID.dll=lib/net45/ID.dll ID.xml=lib/net45/ID.xml ID.dll.config=lib/net45/ID.dll.config "
                               + "DLL=runtimes/win-x86/native/DLL" },
                new object[] { P("net472", "", "packages.config", "AnyCPU"), "win-x86 win-x64",
                               "ID.dll=lib/net45/ID.dll ID.xml=lib/net45/ID.xml ID.dll.config=lib/net45/ID.dll.config "
                               + "x86/DLL=runtimes/win-x86/native/DLL x64/DLL=runtimes/win-x64/native/DLL" },
                new object[] { P("net472", "", "packages.config", "AnyCPU", "Unix"), "linux-x64",
                               "ID.dll=lib/net45/ID.dll ID.xml=lib/net45/ID.xml ID.dll.config=lib/net45/ID.dll.config "
                               + "x86/DLL=runtimes/win-x86/native/DLL x64/DLL=runtimes/win-x64/native/DLL SO=runtimes/linux-x64/native/SO" },
                new object[] { P("net472", "", "PackageReference", "AnyCPU"), "win-x86 win-x64",
                               "ID.dll=lib/net45/ID.dll x86/DLL=runtimes/win-x86/native/DLL x64/DLL=runtimes/win-x64/native/DLL" },
                new object[] { P("net472", "win-x86", "PackageReference", "x86"), "win-x86",
                               "ID.dll=lib/net45/ID.dll DLL=runtimes/win-x86/native/DLL" },
            };
            foreach (string[] package in Packages)
                foreach (object[] row in rows)
                    yield return new TestCaseData(package[0], package[1], package[2], row[0], row[1], row[2])
                        .SetName("Beside(" + package[0] + ", " + row[0] + ")");
        }

        [TestCaseSource(nameof(Rows))]
        public void OneNativeLibraryPerProcessWhateverTheProject(string id, string dll, string so, Project project,
                                                                  string machines, string expected)
        {
            List<string> files = Resolve(id, project);
            Assert.That(files, Is.EquivalentTo(expected.Replace("ID", id).Replace("DLL", dll).Replace("SO", so).Split(' ')),
                        "the files beside the program");

            // Whichever machine the process is, it loads a library of its own
            // machine, and no other copy of that machine's lies beside the
            // program for something else to load.
            string package = Unpacked(id);
            foreach (string machine in machines.Split(' '))
            {
                string native = machine.StartsWith("win") ? dll : so;
                var copies = files.Select(f => f.Split('='))
                                  .Where(f => Path.GetFileName(f[0]) == native)
                                  .Where(f => Machine(File.ReadAllBytes(Path.Combine(package, f[1]))) == machine)
                                  .Select(f => f[0]).ToList();
                Assert.That(copies, Is.EqualTo(new[] { Loaded(project, machine, native) }), "the " + native + " a " + machine + " process loads");
            }
        }
    }
}

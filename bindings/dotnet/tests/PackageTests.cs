// The NuGet packages as a user's project gets them: their files, and what
// a packages.config project copies into its output for each platform target.
using System;
using System.Collections.Generic;
using System.IO;
using System.IO.Compression;
using System.Linq;
using NUnit.Framework;
using Quelvix;

namespace Quelvix.Tests
{
    [TestFixture]
    public class PackageTests
    {
        private static readonly string Version = typeof(Device).Assembly.GetName().Version.ToString(3);

        // build.sh names the packages' folder and the Windows builds.
        private static string Setting(string name)
        {
            string value = Environment.GetEnvironmentVariable(name);
            if (string.IsNullOrEmpty(value))
                Assert.Ignore(name + " is not set: bindings/dotnet/build.sh runs these tests");
            return value;
        }

        private static string Packages => Setting("QUELVIX_DOTNET_PACKAGES");
        private static string Scratch => Setting("QUELVIX_DOTNET_SCRATCH");

        // The native DLL of a bitness as the build made it; null when that
        // bitness is not built.
        private static string Built(string arch, string dll)
        {
            string file = Path.Combine(Setting(arch == "x86" ? "QUELVIX_WIN_X86" : "QUELVIX_WIN_X64"), dll);
            return File.Exists(file) ? file : null;
        }

        private static byte[] Entry(ZipArchive zip, string name)
        {
            ZipArchiveEntry entry = zip.GetEntry(name);
            if (entry == null)
                return null;
            using (var stream = entry.Open())
            using (var copy = new MemoryStream())
            {
                stream.CopyTo(copy);
                return copy.ToArray();
            }
        }

        [TestCase("Quelvix.Net", "Quelvix.dll")]
        [TestCase("Quelvix.Net.Testing", "QuelvixTestkit.dll")]
        public void APackageHoldsItsAssemblyAndTheNativeDllOfEachBuiltBitness(string id, string dll)
        {
            using (ZipArchive zip = ZipFile.OpenRead(Path.Combine(Packages, id + "." + Version + ".nupkg")))
            {
                var names = zip.Entries.Select(e => e.FullName).ToList();
                Assert.That(new[]
                {
                    "lib/net45/" + id + ".dll", "lib/net45/" + id + ".xml", "lib/net45/" + id + ".dll.config",
                    "build/" + id + ".targets", "README.md",
                }, Is.SubsetOf(names));
                StringAssert.Contains("The process's bitness picks the DLL",
                                      System.Text.Encoding.UTF8.GetString(Entry(zip, "README.md")));
                foreach (string arch in new[] { "x86", "x64" })
                {
                    string built = Built(arch, dll);
                    byte[] packed = Entry(zip, "runtimes/win-" + arch + "/native/" + dll);
                    if (built == null)
                        Assert.That(packed == null, arch + " is not built, yet the package holds it");
                    else
                        Assert.That(packed != null && packed.SequenceEqual(File.ReadAllBytes(built)), built + " packed as it is");
                }
                Assert.That(names.Where(n => n.StartsWith("runtimes/")).Select(Path.GetFileName), Has.All.EqualTo(dll));
            }
        }

        // A project as Visual Studio makes it for packages.config: a
        // reference into the installed package, and its .targets imported.
        private const string Project = @"<?xml version=""1.0"" encoding=""utf-8""?>
<Project ToolsVersion=""4.0"" DefaultTargets=""Build"" xmlns=""http://schemas.microsoft.com/developer/msbuild/2003"">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <AssemblyName>Station</AssemblyName>
    <TargetFrameworkVersion>v4.5</TargetFrameworkVersion>
  </PropertyGroup>
  <ItemGroup>
    <Reference Include=""System"" />
    <Reference Include=""Quelvix.Net"">
      <HintPath>..\packages\Quelvix.Net.VERSION\lib\net45\Quelvix.Net.dll</HintPath>
    </Reference>
    <Compile Include=""Station.cs"" />
    <None Include=""packages.config"" />
  </ItemGroup>
  <Import Project=""$(MSBuildToolsPath)\Microsoft.CSharp.targets"" />
  <Import Project=""..\packages\Quelvix.Net.VERSION\build\Quelvix.Net.targets"" Condition=""Exists('..\packages\Quelvix.Net.VERSION\build\Quelvix.Net.targets')"" />
</Project>
";

        private static string consumer;

        // Installs the package into a fresh folder once, as nuget restore would.
        private static string Consumer()
        {
            if (consumer != null)
                return consumer;
            string root = Path.Combine(Scratch, "consumer");
            if (Directory.Exists(root))
                Directory.Delete(root, true);
            string app = Path.Combine(root, "Station");
            Directory.CreateDirectory(app);
            var install = Programs.Start("nuget", "install Quelvix.Net -Version " + Version + " -Source \"" + Packages
                                         + "\" -OutputDirectory \"" + Path.Combine(root, "packages") + "\" -NonInteractive -NoCache", root);
            Assert.That(install.ExitCode, Is.EqualTo(0), install.Output);
            File.WriteAllText(Path.Combine(app, "Station.csproj"), Project.Replace("VERSION", Version));
            File.WriteAllText(Path.Combine(app, "packages.config"),
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<packages>\n  <package id=\"Quelvix.Net\" version=\""
                + Version + "\" targetFramework=\"net45\" />\n</packages>\n");
            File.WriteAllText(Path.Combine(app, "Station.cs"),
                "static class Station { static void Main() { System.Console.WriteLine(Quelvix.DeviceList.Refresh().Count); } }\n");
            return consumer = app;
        }

        [TestCase("x86", new[] { "x86:" })]
        [TestCase("x64", new[] { "x64:" })]
        [TestCase("AnyCPU", new[] { "x86:x86", "x64:x64" })]
        public void APackagesConfigProjectGetsTheDllOfItsPlatformTarget(string platformTarget, string[] expected)
        {
            string app = Consumer();
            string output = Path.Combine("bin", platformTarget) + Path.DirectorySeparatorChar;
            var build = Programs.Start("xbuild", "/nologo /verbosity:quiet /p:PlatformTarget=" + platformTarget
                                       + " /p:OutputPath=" + output + " Station.csproj", app);
            Assert.That(build.ExitCode, Is.EqualTo(0), build.Output);
            string bin = Path.Combine(app, output);
            Assert.That(File.Exists(Path.Combine(bin, "Station.exe")) && File.Exists(Path.Combine(bin, "Quelvix.Net.dll")),
                        "the program and the wrapper");

            var found = new List<string>();
            foreach (string pair in expected)
            {
                string arch = pair.Split(':')[0], folder = pair.Split(':')[1];
                string copied = Path.Combine(bin, folder, "Quelvix.dll");
                string built = Built(arch, "Quelvix.dll");
                if (built == null)
                {
                    Assert.That(File.Exists(copied), Is.False, arch + " is not built, so nothing can be copied");
                    Console.WriteLine("note: no " + arch + " build of Quelvix.dll: its copy is not checked");
                    continue;
                }
                Assert.That(File.Exists(copied) && File.ReadAllBytes(copied).SequenceEqual(File.ReadAllBytes(built)),
                            copied + " is " + built);
                found.Add(Path.Combine(folder, "Quelvix.dll"));
            }
            var dlls = Directory.GetFiles(bin, "Quelvix.dll", SearchOption.AllDirectories)
                                .Select(f => f.Substring(bin.Length)).ToList();
            Assert.That(dlls, Is.EquivalentTo(found), "only the DLLs of the platform target");
        }
    }
}

// The NuGet packages as a user's project gets them: their files, their
// metadata, the symbols package, the assemblies in them, what a
// packages.config project copies into its output for each platform target,
// and that no package is made without its native files.
using System;
using System.Collections.Generic;
using System.IO;
using System.IO.Compression;
using System.Linq;
using System.Reflection;
using System.Xml.Linq;
using System.Reflection.Metadata;
using System.Reflection.PortableExecutable;
using NUnit.Framework;
using static Quelvix.Tests.PackageFiles;

namespace Quelvix.Tests
{
    [TestFixture]
    public class PackageTests
    {
        private static readonly string[] Flavours = { "net45", "netstandard2.0" };
        private static readonly string[] Platforms = { "win-x86", "win-x64", "linux-x64" };

        [TestCase("Quelvix.Net", "Quelvix.dll", "libQuelvix.so")]
        [TestCase("Quelvix.Net.Testing", "QuelvixTestkit.dll", "libQuelvixTestkit.so")]
        public void APackageHoldsItsAssembliesAndTheNativeLibraryOfEveryPlatform(string id, string dll, string so)
        {
            using (ZipArchive zip = ZipFile.OpenRead(Nupkg(id)))
            {
                var names = zip.Entries.Select(e => e.FullName).Where(n => !IsFormatPart(n)).ToList();
                var expected = Flavours.SelectMany(f => new[] { ".dll", ".xml", ".dll.config" }.Select(x => "lib/" + f + "/" + id + x))
                    .Concat(Platforms.Select(p => "runtimes/" + p + "/native/" + (p.StartsWith("win") ? dll : so)))
                    .Concat(new[] { "build/" + id + ".targets", "README.md" });
                Assert.That(names, Is.EquivalentTo(expected));
                StringAssert.Contains("The process's bitness picks the DLL",
                                      System.Text.Encoding.UTF8.GetString(Entry(zip, "README.md")));
                foreach (string platform in Platforms)
                {
                    string file = platform.StartsWith("win") ? dll : so;
                    byte[] packed = Entry(zip, "runtimes/" + platform + "/native/" + file);
                    Assert.That(packed, Is.EqualTo(File.ReadAllBytes(Built(platform, file))), platform + " packed as built");
                    Assert.That(Machine(packed), Is.EqualTo(platform));
                }
                foreach (string flavour in Flavours)
                    Assert.That(Entry(zip, "lib/" + flavour + "/" + id + ".dll"),
                                Is.EqualTo(File.ReadAllBytes(Assembly(flavour, id))), flavour + " packed as built");
            }
        }

        private static string Assembly(string flavour, string id) =>
            Path.Combine(Programs.ProjectOutput(id, flavour), id + ".dll");

        // The metadata NuGet shows and nuget.org requires, read back from the
        // package: the project's facts, the readme inside, the release notes
        // of this version.
        [TestCase("Quelvix.Net")]
        [TestCase("Quelvix.Net.Testing")]
        public void APackageSaysItsLicenceAddressesReadmeAndReleaseNotes(string id)
        {
            XElement nuspec = Nuspec(id);
            XNamespace ns = nuspec.Name.Namespace;
            XElement metadata = nuspec.Element(ns + "metadata");
            Func<string, string> value = name => (string)metadata.Element(ns + name);
            Assert.That(value("id"), Is.EqualTo(id));
            Assert.That(value("version"), Is.EqualTo(PackageVersion));
            Assert.That(value("license"), Is.EqualTo(Fact("QUELVIX_LICENSE")));
            Assert.That((string)metadata.Element(ns + "license").Attribute("type"), Is.EqualTo("expression"));
            Assert.That(value("projectUrl"), Is.EqualTo(Fact("QUELVIX_PROJECT_URL")));
            Assert.That((string)metadata.Element(ns + "repository").Attribute("url"), Is.EqualTo(Fact("QUELVIX_REPOSITORY_URL")));
            Assert.That((string)metadata.Element(ns + "repository").Attribute("type"), Is.EqualTo("git"));
            Assert.That(value("copyright"), Is.EqualTo(Fact("QUELVIX_LEGAL_COPYRIGHT")));
            Assert.That(value("releaseNotes"), Is.EqualTo(ReleaseNotes()).And.Not.Empty);
            Assert.That(value("readme"), Is.EqualTo("README.md"));
            using (ZipArchive zip = ZipFile.OpenRead(Nupkg(id)))
                Assert.That(zip.GetEntry("README.md"), Is.Not.Null, "the readme the nuspec names");

            // A dependency per framework, so that no framework of the package
            // is left without it.
            var groups = metadata.Element(ns + "dependencies").Elements(ns + "group").ToList();
            Assert.That(groups.Select(g => (string)g.Attribute("targetFramework")), Is.EquivalentTo(new[] { ".NETFramework4.5", ".NETStandard2.0" }));
            // All of Quelvix.Net's assets, its build/ .targets among them.
            foreach (XElement group in groups)
                Assert.That(group.Elements(ns + "dependency").Select(d => (string)d.Attribute("id") + " " + (string)d.Attribute("version")
                                                                           + (d.Attribute("exclude") == null ? "" : " exclude " + (string)d.Attribute("exclude"))),
                            Is.EquivalentTo(id == "Quelvix.Net" ? new string[0] : new[] { "Quelvix.Net [" + PackageVersion + "]" }));
        }

        // The symbols package beside the feed, not in it: for each framework
        // the portable PDB of the very assembly packed (its debug directory
        // names the PDB's id), with every source of the assembly inside, so
        // that a debugger shows them with no network.
        [TestCase("Quelvix.Net")]
        [TestCase("Quelvix.Net.Testing")]
        public void ASymbolsPackageHoldsThePortablePdbsOfTheSameAssemblies(string id)
        {
            using (ZipArchive zip = ZipFile.OpenRead(Snupkg(id)))
            {
                foreach (string flavour in Flavours)
                {
                    byte[] pdb = Entry(zip, "lib/" + flavour + "/" + id + ".pdb");
                    Assert.That(pdb, Is.Not.Null, flavour + " PDB");
                    using (var image = new PEReader(new MemoryStream(Entry(ZipFile.OpenRead(Nupkg(id)), "lib/" + flavour + "/" + id + ".dll"))))
                    using (var symbols = MetadataReaderProvider.FromPortablePdbStream(new MemoryStream(pdb)))
                    {
                        MetadataReader reader = symbols.GetMetadataReader();
                        CodeViewDebugDirectoryData codeView = image.ReadCodeViewDebugDirectoryData(
                            image.ReadDebugDirectory().Single(d => d.Type == DebugDirectoryEntryType.CodeView));
                        Assert.That(new BlobContentId(reader.DebugMetadataHeader.Id).Guid, Is.EqualTo(codeView.Guid),
                                    flavour + ": the PDB of the packed assembly");
                        var embedded = reader.Documents
                            .Where(d => reader.GetCustomDebugInformation(d)
                                              .Any(c => reader.GetGuid(reader.GetCustomDebugInformation(c).Kind) == EmbeddedSource))
                            .Select(d => Path.GetFileName(reader.GetString(reader.GetDocument(d).Name)));
                        Assert.That(embedded, Is.SupersetOf(Directory.GetFiles(Path.Combine(Source, "bindings", "dotnet", id), "*.cs")
                                                                      .Select(Path.GetFileName)), flavour + ": its sources inside");
                    }
                }
                Assert.That(zip.Entries.Select(e => e.FullName).Where(n => !IsFormatPart(n) && !n.EndsWith(".pdb")), Is.Empty);
            }
            Assert.That((string)NuspecOf(Snupkg(id), id).Descendants().First(e => e.Name.LocalName == "version"), Is.EqualTo(PackageVersion));
        }

        private static readonly Guid EmbeddedSource = new Guid("0E8A571B-6926-466E-B4AD-8AB04611F5FE");

        // The feed folder a consumer names holds the installable packages
        // alone: a .nupkg of each id at this version, and nothing a feed
        // would offer beside them (no symbols package of the old kind).
        [Test]
        public void TheFeedFolderHoldsOnlyTheInstallablePackages()
        {
            Assert.That(Directory.GetFiles(Folder).Select(Path.GetFileName),
                        Is.EquivalentTo(Packages.Select(p => p[0] + "." + PackageVersion + ".nupkg")));
            Assert.That(Directory.GetFiles(SymbolsFolder).Select(Path.GetFileName),
                        Is.EquivalentTo(Packages.Select(p => p[0] + "." + PackageVersion + ".snupkg")));
            Assert.That(Path.GetFullPath(SymbolsFolder), Is.Not.EqualTo(Path.GetFullPath(Folder)));
        }

        // netstandard2.0 references netstandard and nothing else of the
        // framework, which is what makes it .NET Standard: net8.0 takes it
        // without falling back to net45 (NU1701). Both flavours are signed
        // with the key of the tree.
        [TestCase("net45", "Quelvix.Net", ".NETFramework,Version=v4.5", "")]
        [TestCase("net45", "Quelvix.Net.Testing", ".NETFramework,Version=v4.5", "")]
        [TestCase("netstandard2.0", "Quelvix.Net", ".NETStandard,Version=v2.0", "netstandard")]
        [TestCase("netstandard2.0", "Quelvix.Net.Testing", ".NETStandard,Version=v2.0", "netstandard Quelvix.Net")]
        public void AnAssemblyTargetsItsFrameworkAndIsStrongNamed(string flavour, string id, string framework, string references)
        {
            string file = Path.Combine(Unpacked(id), "lib", flavour, id + ".dll");
            using (var image = new PEReader(File.OpenRead(file)))
            {
                MetadataReader reader = image.GetMetadataReader();
                if (references != "")
                    Assert.That(reader.AssemblyReferences.Select(r => reader.GetString(reader.GetAssemblyReference(r).Name)),
                                Is.EquivalentTo(references.Split(' ')));
                AssemblyDefinition assembly = reader.GetAssemblyDefinition();
                CustomAttribute target = assembly.GetCustomAttributes().Select(reader.GetCustomAttribute)
                    .Single(a => AttributeName(reader, a) == "System.Runtime.Versioning.TargetFrameworkAttribute");
                var value = target.DecodeValue(new StringOnly());
                Assert.That(value.FixedArguments[0].Value, Is.EqualTo(framework));
                Assert.That(reader.GetBlobBytes(assembly.PublicKey), Is.EqualTo(PublicKey()), "signed with bindings/dotnet/Quelvix.snk");
                Assert.That(assembly.Version.ToString(3), Is.EqualTo(PackageVersion));
                Assert.That(image.PEHeaders.CorHeader.Flags & CorFlags.StrongNameSigned, Is.EqualTo(CorFlags.StrongNameSigned));
            }
            var verify = Programs.Start("sn", "-q -vf \"" + file + "\"");
            Assert.That(verify.ExitCode, Is.EqualTo(0), "the signature holds: " + verify.Output);
        }

        private static string AttributeName(MetadataReader reader, CustomAttribute attribute)
        {
            var constructor = reader.GetMemberReference((MemberReferenceHandle)attribute.Constructor);
            var type = reader.GetTypeReference((TypeReferenceHandle)constructor.Parent);
            return reader.GetString(type.Namespace) + "." + reader.GetString(type.Name);
        }

        // The public key of Quelvix.snk as an assembly carries it: the
        // signature and hash algorithms, the key's length, then the key
        // blob's RSA1 part (the private key blob's header, its type 7 made
        // 6, and the modulus, which the private blob holds first).
        private static byte[] PublicKey()
        {
            byte[] snk = File.ReadAllBytes(Path.Combine(Source, "bindings", "dotnet", "Quelvix.snk"));
            int bits = BitConverter.ToInt32(snk, 12);
            var blob = new List<byte>(snk.Take(20 + bits / 8));
            blob[0] = 6;
            blob[8] = (byte)'R'; blob[9] = (byte)'S'; blob[10] = (byte)'A'; blob[11] = (byte)'1';
            var key = new List<byte> { 0x00, 0x24, 0x00, 0x00, 0x04, 0x80, 0x00, 0x00 };
            key.AddRange(BitConverter.GetBytes(blob.Count));
            key.AddRange(blob);
            return key.ToArray();
        }

        // Decodes the one string argument of TargetFrameworkAttribute.
        private sealed class StringOnly : ICustomAttributeTypeProvider<string>
        {
            public string GetPrimitiveType(PrimitiveTypeCode typeCode) => typeCode.ToString();
            public string GetSystemType() => "System.Type";
            public string GetSZArrayType(string elementType) => elementType + "[]";
            public string GetTypeFromDefinition(MetadataReader reader, TypeDefinitionHandle handle, byte rawTypeKind) => "";
            public string GetTypeFromReference(MetadataReader reader, TypeReferenceHandle handle, byte rawTypeKind) => "";
            public string GetTypeFromSerializedName(string name) => name;
            public PrimitiveTypeCode GetUnderlyingEnumType(string type) => PrimitiveTypeCode.Int32;
            public bool IsSystemType(string type) => type == "System.Type";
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
            var install = Programs.Start("nuget", "install Quelvix.Net -Version " + PackageVersion + " -Source \"" + Folder
                                         + "\" -OutputDirectory \"" + Path.Combine(root, "packages") + "\" -NonInteractive -NoCache", root);
            Assert.That(install.ExitCode, Is.EqualTo(0), install.Output);
            File.WriteAllText(Path.Combine(app, "Station.csproj"), Project.Replace("VERSION", PackageVersion));
            File.WriteAllText(Path.Combine(app, "packages.config"),
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<packages>\n  <package id=\"Quelvix.Net\" version=\""
                + PackageVersion + "\" targetFramework=\"net45\" />\n</packages>\n");
            File.WriteAllText(Path.Combine(app, "Station.cs"),
                "static class Station { static void Main() { System.Console.WriteLine(Quelvix.DeviceList.Refresh().Count); } }\n");
            return consumer = app;
        }

        // Builds the consumer for a platform target (as on Windows, or as on
        // this machine) and gives its output folder.
        private static string BuildConsumer(string platformTarget, string os = "Windows_NT")
        {
            string app = Consumer();
            string output = Path.Combine("bin", platformTarget + "-" + os) + Path.DirectorySeparatorChar;
            var build = Programs.Start("xbuild", "/nologo /verbosity:quiet /p:PlatformTarget=" + platformTarget
                                       + " /p:OS=" + os + " /p:OutputPath=" + output + " Station.csproj", app);
            Assert.That(build.ExitCode, Is.EqualTo(0), build.Output);
            string bin = Path.Combine(app, output);
            Assert.That(File.Exists(Path.Combine(bin, "Station.exe")) && File.Exists(Path.Combine(bin, "Quelvix.Net.dll")),
                        "the program and the wrapper");
            return bin;
        }

        [TestCase("x86", new[] { "x86:" })]
        [TestCase("x64", new[] { "x64:" })]
        [TestCase("AnyCPU", new[] { "x86:x86", "x64:x64" })]
        public void APackagesConfigProjectGetsTheDllOfItsPlatformTarget(string platformTarget, string[] expected)
        {
            string bin = BuildConsumer(platformTarget);
            var found = new List<string>();
            foreach (string pair in expected)
            {
                string arch = pair.Split(':')[0], folder = pair.Split(':')[1];
                string copied = Path.Combine(bin, folder, "Quelvix.dll");
                string built = Built("win-" + arch, "Quelvix.dll");
                Assert.That(File.Exists(copied) && File.ReadAllBytes(copied).SequenceEqual(File.ReadAllBytes(built)),
                            copied + " is " + built);
                found.Add(Path.Combine(folder, "Quelvix.dll"));
            }
            var dlls = Directory.GetFiles(bin, "Quelvix.dll", SearchOption.AllDirectories)
                                .Select(f => f.Substring(bin.Length)).ToList();
            Assert.That(dlls, Is.EquivalentTo(found), "only the DLLs of the platform target");
        }

        // Built on Linux, the same project gets the Linux library too, and
        // runs under Mono with the package's files alone.
        [Test]
        public void APackagesConfigProgramRunsUnderMonoOnLinux()
        {
            string bin = BuildConsumer("AnyCPU", "Unix");
            Assert.That(File.ReadAllBytes(Path.Combine(bin, "libQuelvix.so")),
                        Is.EqualTo(File.ReadAllBytes(Built("linux-x64", "libQuelvix.so"))));
            var run = Programs.Start("mono", "Station.exe", bin);
            Assert.That(run.Output, Is.EqualTo("0\n"), "no device plugged in");
            Assert.That(run.ExitCode, Is.EqualTo(0));
        }

        // On Linux, .NET loads libQuelvix.so for Quelvix.Net and
        // libQuelvixTestkit.so for the kit, each from its own package's
        // folder. The kit's file needs the library by its soname, which the
        // loaded library answers, so the kit's functions are the library's
        // own: one simulator. Loaded before the library, it finds none (so
        // Quelvix.Net.Testing loads the library first). Shown with dlopen in
        // a fresh process, as .NET loads them.
        [TestCase(true, "same")]
        [TestCase(false, "not loaded")]
        public void OnLinuxTheKitResolvesInTheLibraryQuelvixNetLoaded(bool libraryFirst, string expected)
        {
            string library = Path.Combine(Unpacked("Quelvix.Net"), "runtimes", "linux-x64", "native", "libQuelvix.so");
            string kit = Path.Combine(Unpacked("Quelvix.Net.Testing"), "runtimes", "linux-x64", "native", "libQuelvixTestkit.so");
            const string script = "import ctypes, sys\n"
                + "def address(lib): return ctypes.cast(lib.qvkit_plug, ctypes.c_void_p).value\n"
                + "try:\n"
                + "    first = ctypes.CDLL(sys.argv[1]); second = ctypes.CDLL(sys.argv[2])\n"
                + "    print('same' if address(first) == address(second) else 'two')\n"
                + "except OSError:\n"
                + "    print('not loaded')\n";
            string file = Path.Combine(Scratch, "dlopen.py");
            File.WriteAllText(file, script);
            var run = Programs.Start("/usr/bin/python3", "\"" + file + "\" \"" + (libraryFirst ? library : kit) + "\" \""
                                     + (libraryFirst ? kit : library) + "\"");
            Assert.That(run.Output, Is.EqualTo(expected + "\n"));
        }

        // Asked for packages without one of their native files, neither
        // build.sh nor dotnet pack packs: one line names the missing file and
        // the build that makes it, and no package is written. The builds
        // that are there are stand-ins (the refusal looks at no content),
        // so that a tree with the host build alone runs these too.
        [TestCase("build.sh", "win-x86", "Quelvix.dll")]
        [TestCase("build.sh", "win-x64", "Quelvix.dll")]
        [TestCase("build.sh", "win-x64", "QuelvixTestkit.dll")]
        [TestCase("pack", "win-x86", "QuelvixTestkit.dll")]
        [TestCase("pack", "win-x64", "QuelvixTestkit.dll")]
        [TestCase("pack", "win-x64", "Quelvix.dll")]
        [TestCase("pack", "linux-x64", "libQuelvixTestkit.so")]
        public void NoPackageIsMadeWithoutANativeFile(string step, string platform, string missing)
        {
            string root = Path.Combine(Programs.Setting("QUELVIX_DOTNET_SCRATCH"), "refused", step + "-" + platform + "-" + missing);
            if (Directory.Exists(root))
                Directory.Delete(root, true);
            var folders = new Dictionary<string, string>();
            foreach (string name in new[] { "win-x86", "win-x64", "linux-x64" })
            {
                string folder = folders[name] = Path.Combine(root, name);
                Directory.CreateDirectory(folder);
                var files = name.StartsWith("win") ? new[] { "Quelvix.dll", "QuelvixTestkit.dll" } : new[] { "libQuelvix.so", "libQuelvixTestkit.so" };
                foreach (string file in files.Where(f => name != platform || f != missing))
                    File.WriteAllText(Path.Combine(folder, file), "");
            }
            string into = Path.Combine(root, "out");
            string absent = Path.Combine(folders[platform], missing);
            string preset = platform == "win-x86" ? "windows" : "windows-x64";
            Programs.Run run;
            if (step == "build.sh")
            {
                run = Programs.Start(Path.Combine(Programs.Setting("QUELVIX_SOURCE"), "bindings", "dotnet", "build.sh"),
                                     "--native \"" + Path.Combine(Programs.Setting("QUELVIX_SOURCE"), "build", "host") + "\" --win-x86 \""
                                     + folders["win-x86"] + "\" --win-x64 \"" + folders["win-x64"] + "\" --out \"" + into + "\"");
                Assert.That(run.Output, Is.EqualTo("build.sh: the packages need the " + platform + " " + missing + ", and " + absent
                                                   + " is not built: cmake --preset " + preset + " && cmake --build --preset " + preset + "\n"));
            }
            else
            {
                string id = missing.StartsWith("Quelvix.") ? "Quelvix.Net" : "Quelvix.Net.Testing";
                run = Programs.Start("dotnet", "pack \"" + Path.Combine(Programs.Setting("QUELVIX_SOURCE"), "bindings", "dotnet", id, id + ".csproj")
                                     + "\" --no-build -nologo -nodeReuse:false -c " + Programs.Setting("QUELVIX_CONFIGURATION")
                                     + " -p:QuelvixWinX86=\"" + folders["win-x86"]
                                     + "\" -p:QuelvixWinX64=\"" + folders["win-x64"] + "\" -p:QuelvixLinuxX64=\"" + folders["linux-x64"]
                                     + "\" -p:PackageOutputPath=\"" + into + "/\"", null,
                                     "QuelvixOut=" + Programs.Setting("QUELVIX_DOTNET_OUT"));
                string maker = platform == "linux-x64"
                    ? "bindings/dotnet/build.sh (from the host build: cmake --preset host && cmake --build --preset host)"
                    : "cmake --preset " + preset + " && cmake --build --preset " + preset;
                Assert.That(run.Output, Does.Contain("error : pack: the packages need the " + platform + " " + missing + ", and " + absent
                                                     + " is not built: " + maker));
            }
            Assert.That(run.ExitCode, Is.EqualTo(1), run.Output);
            Assert.That(Directory.Exists(into) ? Directory.GetFiles(into, "*.*nupkg", SearchOption.AllDirectories) : new string[0], Is.Empty);
        }
    }
}

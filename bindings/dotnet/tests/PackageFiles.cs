// The built NuGet packages and the facts they are checked against: where
// build.sh put them, their entries, each package unpacked once as NuGet
// unpacks it, and the project's facts from the source tree.
using System;
using System.Collections.Generic;
using System.IO;
using System.IO.Compression;
using System.Linq;
using System.Text.RegularExpressions;
using System.Xml.Linq;
using NUnit.Framework;
using Quelvix;

namespace Quelvix.Tests
{
    internal static class PackageFiles
    {
        internal static readonly string PackageVersion = typeof(Device).Assembly.GetName().Version.ToString(3);

        // The two packages, each with its native library on Windows and on Linux.
        internal static readonly string[][] Packages =
        {
            new[] { "Quelvix.Net", "Quelvix.dll", "libQuelvix.so" },
            new[] { "Quelvix.Net.Testing", "QuelvixTestkit.dll", "libQuelvixTestkit.so" },
        };

        // build.sh names the packages' folder, the Windows builds and the tree.
        internal static string Setting(string name)
        {
            string value = Programs.Setting(name);
            if (string.IsNullOrEmpty(value))
                Assert.Ignore(name + " is not set: bindings/dotnet/build.sh builds the packages and runs these tests"
                              + " (with --host-only it builds none)");
            return value;
        }

        // The feed folder (the .nupkg files) and the symbols folder beside it.
        internal static string Folder => Setting("QUELVIX_DOTNET_PACKAGES");
        internal static string SymbolsFolder => Path.Combine(Folder, "..", "symbols");
        internal static string Scratch => Setting("QUELVIX_DOTNET_SCRATCH");
        internal static string Source => Setting("QUELVIX_SOURCE");

        internal static string Nupkg(string id) => Path.Combine(Folder, id + "." + PackageVersion + ".nupkg");
        internal static string Snupkg(string id) => Path.Combine(SymbolsFolder, id + "." + PackageVersion + ".snupkg");

        // The native library of a platform as the build made it.
        internal static string Built(string platform, string file)
        {
            switch (platform)
            {
                case "win-x86": return Path.Combine(Setting("QUELVIX_WIN_X86"), file);
                case "win-x64": return Path.Combine(Setting("QUELVIX_WIN_X64"), file);
                default: return Path.Combine(Programs.Bin, file);
            }
        }

        internal static byte[] Entry(ZipArchive zip, string name)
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

        // The parts every package has for the packaging format itself.
        internal static bool IsFormatPart(string name) =>
            name == "[Content_Types].xml" || name.StartsWith("_rels/") || name.StartsWith("package/services/")
            || !name.Contains("/") && name.EndsWith(".nuspec");

        internal static XElement Nuspec(string id) => NuspecOf(Nupkg(id), id);

        internal static XElement NuspecOf(string package, string id)
        {
            using (ZipArchive zip = ZipFile.OpenRead(package))
                return XDocument.Load(new MemoryStream(Entry(zip, id + ".nuspec"))).Root;
        }

        private static readonly Dictionary<string, string> unpacked = new Dictionary<string, string>();

        // The package unpacked into a folder of its own, as the NuGet cache
        // holds it (packages/<id>/<version>/).
        internal static string Unpacked(string id)
        {
            lock (unpacked)
            {
                string folder;
                if (unpacked.TryGetValue(id, out folder))
                    return folder;
                folder = Path.Combine(Scratch, "packages", id.ToLowerInvariant(), PackageVersion);
                if (Directory.Exists(folder))
                    Directory.Delete(folder, true);
                ZipFile.ExtractToDirectory(Nupkg(id), folder);
                return unpacked[id] = folder;
            }
        }

        // A fact of cmake/version.cmake: set(NAME "value").
        internal static string Fact(string name)
        {
            string text = File.ReadAllText(Path.Combine(Source, "cmake", "version.cmake"));
            Match match = Regex.Match(text, "^set\\(" + name + " \"([^\"]*)\"\\)$", RegexOptions.Multiline);
            Assert.That(match.Success, "cmake/version.cmake sets " + name);
            return match.Groups[1].Value;
        }

        // The section of CHANGELOG.md for this version, without its heading.
        internal static string ReleaseNotes()
        {
            string text = File.ReadAllText(Path.Combine(Source, "CHANGELOG.md"));
            Match match = Regex.Match(text, "^## " + Regex.Escape(PackageVersion) + "( [^\n]*)?\n(.*?)(?=^## |\\z)",
                                      RegexOptions.Multiline | RegexOptions.Singleline);
            Assert.That(match.Success, "CHANGELOG.md has a section for " + PackageVersion);
            return match.Groups[2].Value.Trim();
        }

        // The machine of a native library: win-x86, win-x64 (PE) or linux-x64 (ELF).
        internal static string Machine(byte[] image)
        {
            if (image[0] == 0x7F && image[1] == 'E' && image[2] == 'L' && image[3] == 'F')
                return image[4] == 2 && BitConverter.ToUInt16(image, 18) == 62 ? "linux-x64" : "elf?";
            int pe = BitConverter.ToInt32(image, 0x3C);
            switch (BitConverter.ToUInt16(image, pe + 4))
            {
                case 0x14C: return "win-x86";
                case 0x8664: return "win-x64";
                default: return "pe?";
            }
        }
    }
}

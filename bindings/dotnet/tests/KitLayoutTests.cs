// The records KitMethods hands the kit against the structs of
// quelvix_kit.h as a C compiler lays them out (build.sh compiles and runs
// kit_layout.c): the size of each, and the offset of each field, in order.
// A field missing, of another width or in another place fails it.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using NUnit.Framework;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class KitLayoutTests
    {
        // Each record of KitMethods and the struct it stands for.
        private static readonly Dictionary<Type, string> Structs = new Dictionary<Type, string>
        {
            { typeof(KitMethods.Outcome), "qvkit_outcome" },
            { typeof(KitMethods.TraceEntry), "qvkit_trace_entry" },
            { typeof(KitMethods.VendorBlock), "qvkit_vendor_block" },
            { typeof(KitMethods.Counts), "qvkit_counts" },
        };

        private static List<string> Printed()
        {
            string file = Programs.Setting("QUELVIX_KIT_LAYOUT");
            if (string.IsNullOrEmpty(file))
                Assert.Ignore("QUELVIX_KIT_LAYOUT is not set: bindings/dotnet/build.sh runs these tests");
            return File.ReadAllLines(file).ToList();
        }

        // The lines kit_layout.c prints for one struct.
        private static List<string> OfStruct(List<string> printed, string name) =>
            printed.Where(line => line.StartsWith(name + " ", StringComparison.Ordinal)
                                  || line.StartsWith(name + ".", StringComparison.Ordinal)).ToList();

        // A field of a record as the header names it: DelayMs is delay_ms.
        private static string CName(string field) => Regex.Replace(field, "(?<=.)([A-Z])", "_$1").ToLowerInvariant();

        // The same lines for a record, as the marshaller lays it out.
        private static List<string> Laid(Type record, string name)
        {
            var lines = new List<string> { name + " " + Marshal.SizeOf(record) };
            lines.AddRange(record.GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic)
                                 .Select(f => new { f.Name, Offset = (long)Marshal.OffsetOf(record, f.Name) })
                                 .OrderBy(f => f.Offset)
                                 .Select(f => name + "." + CName(f.Name) + " " + f.Offset));
            return lines;
        }

        [Test]
        public void EveryRecordIsLaidOutAsTheCompilerLaysOutItsStruct()
        {
            List<string> printed = Printed();
            foreach (var record in Structs)
                Assert.That(Laid(record.Key, record.Value), Is.EqualTo(OfStruct(printed, record.Value)), record.Value);
        }

        // The class of a plugged device is passed as a System.Guid: its 16
        // bytes in the order of Guid.ToByteArray, which is qvkit_guid's.
        [Test]
        public void AGuidIsLaidOutAsTheKitsGuid()
        {
            Assert.That(new[] { "qvkit_guid " + Marshal.SizeOf(typeof(Guid)), "qvkit_guid.data1 0", "qvkit_guid.data2 4",
                                "qvkit_guid.data3 6", "qvkit_guid.data4 8" },
                        Is.EqualTo(OfStruct(Printed(), "qvkit_guid")));
        }

        // Every struct of the header has its record, and every record of
        // KitMethods stands for one of them.
        [Test]
        public void EveryStructHasItsRecord()
        {
            var records = typeof(KitMethods).GetNestedTypes(BindingFlags.NonPublic)
                                            .Where(t => t.IsValueType && !t.IsEnum && t.IsLayoutSequential);
            Assert.That(records, Is.EquivalentTo(Structs.Keys), "the records of KitMethods");
            var structs = Structs.Values.Concat(new[] { "qvkit_guid" });
            Assert.That(Printed().Where(line => !line.Contains(".")).Select(line => line.Split(' ')[0]),
                        Is.EquivalentTo(structs), "the structs of kit_layout.c");
            string header = Programs.Setting("QUELVIX_KIT_HEADER");
            Assert.That(Regex.Matches(File.ReadAllText(header), @"^typedef struct (\w+) \{", RegexOptions.Multiline)
                             .Cast<Match>().Select(m => m.Groups[1].Value),
                        Is.EquivalentTo(structs), "the structs of quelvix_kit.h");
        }
    }
}

// The assembly's identity. Its version is the native library's, which the
// build writes into a file of its own from the top CMakeLists.txt.
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Quelvix.Net")]
[assembly: AssemblyDescription("The Quelvix library for .NET: device list, pipe transfers, vendor requests")]
[assembly: AssemblyProduct("Quelvix")]
[assembly: ComVisible(false)]
// The simulated devices reset the library's state under its thread rules.
[assembly: InternalsVisibleTo("Quelvix.Net.Testing")]
// The tests check the facts and the declarations against the headers.
[assembly: InternalsVisibleTo("Quelvix.Net.Tests")]

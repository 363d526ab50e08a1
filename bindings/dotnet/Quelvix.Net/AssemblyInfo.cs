// The assembly's identity. Its version follows the native library's.
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Quelvix.Net")]
[assembly: AssemblyDescription("The Quelvix library for .NET: device list, pipe transfers, vendor requests")]
[assembly: AssemblyProduct("Quelvix")]
[assembly: AssemblyVersion("1.0.0.0")]
[assembly: AssemblyFileVersion("1.0.0.0")]
[assembly: ComVisible(false)]
// The simulated devices reset the library's state under its thread rules.
[assembly: InternalsVisibleTo("Quelvix.Net.Testing")]

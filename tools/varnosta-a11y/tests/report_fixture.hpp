#pragma once

// The report that LibreOffice exports for the tagging tests.

namespace report_fixture {

// The report of the fixture: a level-1 heading, a body line, a level-2
// heading, a 2 x 2 table (its first row a header row), a PNG and a closing
// line; 18, 12 and 16 points.
inline const char* report_fodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph">
   <style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph"
   style:parent-style-name="Standard" style:default-outline-level="1">
   <style:text-properties fo:font-size="18pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph"
   style:parent-style-name="Standard" style:default-outline-level="2">
   <style:text-properties fo:font-size="16pt" fo:font-weight="bold"/>
  </style:style>
 </office:styles>
 <office:body>
  <office:text>
   <text:h text:style-name="Heading_20_1" text:outline-level="1">Annual report</text:h>
   <text:p text:style-name="Standard">The year went well for everyone.</text:p>
   <text:h text:style-name="Heading_20_2" text:outline-level="2">Results</text:h>
   <table:table table:name="Figures">
    <table:table-column table:number-columns-repeated="2"/>
    <table:table-header-rows>
     <table:table-row>
      <table:table-cell office:value-type="string"><text:p text:style-name="Standard">Sales</text:p></table:table-cell>
      <table:table-cell office:value-type="string"><text:p text:style-name="Standard">Costs</text:p></table:table-cell>
     </table:table-row>
    </table:table-header-rows>
    <table:table-row>
     <table:table-cell office:value-type="string"><text:p text:style-name="Standard">120</text:p></table:table-cell>
     <table:table-cell office:value-type="string"><text:p text:style-name="Standard">80</text:p></table:table-cell>
    </table:table-row>
   </table:table>
   <text:p text:style-name="Standard"><draw:frame draw:name="Picture" text:anchor-type="as-char" svg:width="2cm" svg:height="2cm"><draw:image><office:binary-data>iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGM4IScHRwzEcQCxYxBBO0tjggAAAABJRU5ErkJggg==</office:binary-data></draw:image></draw:frame></text:p>
   <text:p text:style-name="Standard">Closing words.</text:p>
  </office:text>
 </office:body>
</office:document>
)";

}  // namespace report_fixture

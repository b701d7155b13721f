<>
<p @key>text</p><@b><i/>two</b><Forms-Input |text (nm)/></>
# XML plans nested far deeper than any plan behind what a count of tags misreads, written into
# hostile_dir at configure time: 100,000 closing tags in a comment then as many opening ones, and as
# many elements whose quoted attribute holds "/>". vemi-data must refuse each with its line.
set(hostile_n 100000)
string(REPEAT "</a>" ${hostile_n} hostile_closes)
string(REPEAT "<a>" ${hostile_n} hostile_opens)
string(REPEAT "<a x=\"/>\">" ${hostile_n} hostile_quoted)
file(MAKE_DIRECTORY ${hostile_dir})
file(WRITE ${hostile_dir}/tags_in_a_comment.gpx "<gpx><!--${hostile_closes}-->\n${hostile_opens}")
file(WRITE ${hostile_dir}/gt_in_quoted_values.gpx "<gpx>\n${hostile_quoted}")
file(WRITE ${hostile_dir}/tags_in_a_comment_route.xml "<PropertyList><!--${hostile_closes}-->\n${hostile_opens}")
set(hostile_plans tags_in_a_comment.gpx gt_in_quoted_values.gpx tags_in_a_comment_route.xml)

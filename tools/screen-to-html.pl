#!/usr/bin/perl
# Turns a terminal screen captured with its colours (tmux capture-pane -e: text
# and SGR sequences, UTF-8) into one HTML page drawn in the PC's 16 colours.
use strict;
use warnings;
binmode STDIN, ':encoding(UTF-8)';
binmode STDOUT, ':encoding(UTF-8)';

# The PC's palette in ANSI order (black red green brown blue magenta cyan grey),
# then the bright eight.
my @palette = map { "#$_" } qw(000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa
                                555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff);
my ($fg, $bg, $bold) = (7, 0, 0);

sub apply_sgr {
  my @codes = split /;/, $_[0];
  @codes = (0) unless @codes;
  for my $c (@codes) {
    $c = 0 if $c eq '';
    if ($c == 0) { ($fg, $bg, $bold) = (7, 0, 0); }
    elsif ($c == 1) { $bold = 1; }
    elsif ($c == 22) { $bold = 0; }
    elsif ($c >= 30 && $c <= 37) { $fg = $c - 30; }
    elsif ($c == 39) { $fg = 7; }
    elsif ($c >= 40 && $c <= 47) { $bg = $c - 40; }
    elsif ($c == 49) { $bg = 0; }
    elsif ($c >= 90 && $c <= 97) { $fg = $c - 90 + 8; }
    elsif ($c >= 100 && $c <= 107) { $bg = $c - 100 + 8; }
  }
}

sub escape {
  my $t = shift;
  $t =~ s/&/&amp;/g;
  $t =~ s/</&lt;/g;
  $t =~ s/>/&gt;/g;
  return $t;
}

my $body = '';
while (my $line = <STDIN>) {
  chomp $line;
  my $col = 0;
  for my $piece (split /(\e\[[0-9;]*m)/, $line) {
    if ($piece =~ /^\e\[([0-9;]*)m$/) { apply_sgr($1); next; }
    $piece =~ s/\e[^a-zA-Z]*[a-zA-Z]//g;  # any other sequence: no text of its own
    next if $piece eq '';
    my $shown = $fg + (($bold && $fg < 8) ? 8 : 0);
    $body .= sprintf('<span style="color:%s;background:%s">%s</span>',
                     $palette[$shown], $palette[$bg], escape($piece));
    $col += length $piece;
  }
  $body .= "\n";
}

print <<"HTML";
<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: #000; }
pre { margin: 0; padding: 10px; font: 16px/20px "DejaVu Sans Mono", monospace; }
</style></head><body><pre>$body</pre></body></html>
HTML

import java.io.*;
import java.util.Date;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;

// Packs each named file as one -lh1- entry (LZSS with adaptive Huffman, 4 KiB
// window) of a new archive, through the library of jlha-utils: its command
// line offers only -lh5- to -lh7-. The fixed date keeps the archive the same
// from run to run.
public class Lh1Pack {
    public static void main(String[] args) throws IOException {
        try (LhaOutputStream out = new LhaOutputStream(new BufferedOutputStream(new FileOutputStream(args[0])))) {
            for (int i = 1; i < args.length; i++) {
                File file = new File(args[i]);
                LhaHeader header = new LhaHeader(file.getName(), new Date(0));
                header.setCompressMethod("-lh1-");
                header.setOriginalSize(file.length());
                out.putNextEntry(header);
                try (InputStream in = new BufferedInputStream(new FileInputStream(file))) {
                    in.transferTo(out);
                }
                out.closeEntry();
            }
        }
    }
}
